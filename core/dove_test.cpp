#include "core/dove.h"

#include "core/sistema/file.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using Supporto::CartellaTemporanea;

// The data folder is computed once per process, from the environment: each
// case runs a small helper program in a fresh process and reads the paths it
// prints.
Supporto::Esito inFiglio(const std::string& modo, const std::map<std::string, std::string>& env) {
  return Supporto::eseguiProgramma({DRUMO_DOVE_FIGLIO, modo}, ".", "", env);
}

TEST(Dove, PercorsiDallAmbiente) {
  struct Caso {
    const char* modo;
    std::map<std::string, std::string> env;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      // The second line: fixed at first use, a later change of DRUMO_HOME has no effect.
      {"con", {{"DRUMO_HOME", "/tmp/x"}}, "/tmp/x/registro.json\n/tmp/x/registro.json\n"},
      // Taken exactly as given: an empty value puts the files at the root.
      {"con", {{"DRUMO_HOME", ""}}, "/registro.json\n/registro.json\n"},
      {"con", {{"DRUMO_HOME", "~/d "}}, "~/d /registro.json\n~/d /registro.json\n"},
      {"senza", {{"HOME", "/Users/a"}}, "/Users/a/.drumo/registro.json\n/Users/a/.drumo/pronti.json\n"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.env.begin()->second);
    auto esito = inFiglio(c.modo, c.env);
    EXPECT_EQ(esito.stato, 0) << esito.err;
    EXPECT_EQ(esito.out, c.atteso);
  }
}

TEST(Dove, LetturaDiFileGuastiDaOggettoVuoto) {
  CartellaTemporanea t;
  Supporto::scrivi(t / "vuoto.json", "");
  Supporto::scrivi(t / "lista.json", "[1, 2]");
  Supporto::scrivi(t / "numero.json", "3");
  Supporto::scrivi(t / "commento.json", "// no\n{}");
  Supporto::scrivi(t / "utf8.json", "{\"a\": \"\xc3\x28\"}");
  Supporto::scrivi(t / "coda.json", "{} {}");
  std::filesystem::create_directories(t / "cartella.json");
  for (const char* nome : {"vuoto.json", "lista.json", "numero.json", "commento.json", "utf8.json", "coda.json",
                           "cartella.json", "manca.json"}) {
    SCOPED_TRACE(nome);
    Json j = Dove::leggiJSON(t / nome);
    EXPECT_TRUE(j.is_object());
    EXPECT_TRUE(j.empty());
  }
  Supporto::scrivi(t / "buono.json", R"({"b": 1, "a": {"x": [true]}})");
  EXPECT_EQ(Dove::leggiJSON(t / "buono.json"), Json::parse(R"({"a": {"x": [true]}, "b": 1})"));
}

// A number beyond any double is valid JSON that the parser refuses: one such
// value, in config.json say, made the whole file read as empty, every
// project's guard off with it. Now it is an invalid value of its key alone.
TEST(Dove, UnNumeroInfinitoNonGuastaIlFile) {
  CartellaTemporanea t;
  struct Caso {
    const char* testo;
    const char* atteso;  // as parsed; nothing: the file reads as empty
  };
  const std::vector<Caso> casi = {
      {R"({"progetti": {"/p": {"guardia": true, "budget": 1e999}}})",
       R"({"progetti": {"/p": {"guardia": true, "budget": null}}})"},
      {R"({"a": [-1E+400, 2.5e3], "b": "1e999 resta testo \" 1e999"})",
       R"({"a": [null, 2500.0], "b": "1e999 resta testo \" 1e999"})"},
      {R"({"piccolo": 1e-999})", R"({"piccolo": 0.0})"},
      // Anything else broken still reads as nothing at all.
      {R"({"a": 1e999, )", nullptr},
      // Not numbers at all: a rewrite of the text that took each run of
      // number characters for one number made them null and read them.
      {R"({"a": 1e999e5})", nullptr},
      {R"({"a": 01e999})", nullptr},
      {R"({"a": 1e999-3})", nullptr},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    Supporto::scrivi(t / "f.json", c.testo);
    EXPECT_EQ(Dove::leggiJSON(t / "f.json"), c.atteso ? Json::parse(c.atteso) : Json::object());
  }
}

TEST(Dove, ScritturaAtomicaOrdinataELeggibile) {
  CartellaTemporanea t;
  const std::string percorso = t / "nuova/cartella/f.json";
  Dove::scriviJSON(percorso, Json{{"z", 1}, {"a", Json{{"d", 2}, {"c", 3}}}});
  std::string testo = Supporto::leggi(percorso);
  EXPECT_LT(testo.find("\"a\""), testo.find("\"z\""));
  EXPECT_LT(testo.find("\"c\""), testo.find("\"d\""));
  EXPECT_NE(testo.find('\n'), std::string::npos);  // pretty-printed
  struct stat st;
  ASSERT_EQ(stat(percorso.c_str(), &st), 0);
  mode_t maschera = umask(0);
  umask(maschera);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~maschera);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "nuova/cartella"), {}), 1);
}

TEST(Dove, ScritturaFallitaLasciaIlVecchioFile) {
  CartellaTemporanea t;
  Supporto::scrivi(t / "file", "x");
  // A parent that is a regular file stops root too.
  Dove::scriviJSON(t / "file/sotto.json", Json{{"a", 1}});
  EXPECT_EQ(Supporto::leggi(t / "file"), "x");
  // A target that is a folder cannot be replaced by a file.
  std::filesystem::create_directories(t / "d.json/dentro");
  Dove::scriviJSON(t / "d.json", Json{{"a", 1}});
  EXPECT_TRUE(std::filesystem::is_directory(t / "d.json"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.percorso()), {}), 2);
}

TEST(Dove, AggiornamentoPotaLeVociDiTreGiorni) {
  CartellaTemporanea t;
  const double ora = 1'000'000;
  Supporto::scrivi(t / "p.json", JsonTesto::compatto(Json{
                                     {"fresco", ora - 259199},               // a day short of three: kept
                                     {"scaduto", ora - 259200},              // exactly three days: removed
                                     {"oggettoScaduto", {{"quando", ora - 300000}}},
                                     {"oggettoFresco", {{"quando", ora - 10}, {"testa", "abc"}}},
                                     {"senzaQuando", {{"testa", "abc"}}},    // no stamp: kept
                                     {"quandoTesto", {{"quando", "0"}}},     // not a number: kept
                                     {"testo", "vecchio"},                   // a string has no stamp
                                     {"futuro", ora + 5000},                 // in the future: kept
                                 }));
  Dove::aggiornaJSON(t / "p.json", ora, [](Json& m) { m["nuovo"] = 1; });
  Json j = Dove::leggiJSON(t / "p.json");
  for (const char* tenuta : {"fresco", "oggettoFresco", "senzaQuando", "quandoTesto", "testo", "futuro", "nuovo"})
    EXPECT_TRUE(j.contains(tenuta)) << tenuta;
  for (const char* tolta : {"scaduto", "oggettoScaduto"}) EXPECT_FALSE(j.contains(tolta)) << tolta;
  // The lock file stays beside the data file, empty.
  EXPECT_TRUE(Supporto::esiste(t / "p.json.lock"));
  EXPECT_EQ(Supporto::leggi(t / "p.json.lock"), "");
}

// A file that is there but cannot be read used to read as empty, and the
// change then replaced it with the new entry alone: every other project's
// entries were gone. Only a missing file, or one of white space alone, is
// empty; anything else is left as it was and the change says why.
TEST(Dove, UnFileIlleggibileRestaComEra) {
  CartellaTemporanea t;
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> prepara;
    Dove::Cambio::Esito esito;
    int errore;
  };
  auto testo = [](const char* contenuto) {
    return [contenuto](const std::string& p) { Supporto::scrivi(p, contenuto); };
  };
  const std::vector<Caso> casi = {
      {"guasto.json", testo(R"({"altro": {"x": 1}, )"), Dove::Cambio::Esito::illeggibile, 0},
      {"lista.json", testo("[1, 2]"), Dove::Cambio::Esito::illeggibile, 0},
      {"cartella.json", [](const std::string& p) { std::filesystem::create_directories(p); },
       Dove::Cambio::Esito::illeggibile, EISDIR},
      {"fifo.json", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       Dove::Cambio::Esito::illeggibile, EINVAL},
      {"vuoto.json", testo(" \n"), Dove::Cambio::Esito::fatto, 0},
      {"manca.json", [](const std::string&) {}, Dove::Cambio::Esito::fatto, 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string p = t / c.nome;
    c.prepara(p);
    const auto prima = Sistema::leggiFile(p);
    bool chiamata = false;
    const Dove::Cambio cambio = Dove::cambiaJSON(p, [&](Json& m) {
      chiamata = true;
      m["a"] = "b";
      return true;
    });
    EXPECT_EQ(cambio.esito, c.esito);
    EXPECT_EQ(chiamata, c.esito == Dove::Cambio::Esito::fatto);
    if (c.esito == Dove::Cambio::Esito::fatto) {
      EXPECT_EQ(Dove::leggiJSON(p), Json({{"a", "b"}}));
      EXPECT_EQ(cambio.messaggio(), "");
      continue;
    }
    EXPECT_EQ(cambio.errore, c.errore);
    EXPECT_EQ(Sistema::leggiFile(p), prima);
    EXPECT_EQ(cambio.messaggio(), "Drumo: non riesco a leggere " + p + " (" + Dove::motivo(c.errore) +
                                      "): l'ho lasciato com'è e non ho salvato niente.");
  }
  // The hook's reminders are a cache: damaged bytes start again from empty,
  // a file that cannot be read at all is left.
  Supporto::scrivi(t / "promemoria.json", "{guasto");
  EXPECT_TRUE(Dove::aggiornaJSON(t / "promemoria.json", 0, [](Json& m) { m["a"] = "b"; }));
  EXPECT_EQ(Dove::leggiJSON(t / "promemoria.json"), Json({{"a", "b"}}));
  EXPECT_EQ(Dove::aggiornaJSON(t / "cartella.json", 0, [](Json&) {}).esito, Dove::Cambio::Esito::illeggibile);
  // Without root, a file it may not read is one more such case.
  if (geteuid() != 0) {
    const std::string p = t / "chiuso.json";
    Supporto::scrivi(p, "{}");
    chmod(p.c_str(), 0);
    EXPECT_EQ(Dove::cambiaJSON(p, [](Json&) { return true; }).errore, EACCES);
  }
}

TEST(Dove, UnaScritturaFallitaSiDice) {
  CartellaTemporanea t;
  Supporto::scrivi(t / "file", "x");
  // A parent that is a regular file stops root too.
  const std::string p = t / "file/sotto.json";
  const Dove::Cambio cambio = Dove::cambiaJSON(p, [](Json& m) {
    m["a"] = 1;
    return true;
  });
  EXPECT_EQ(cambio.esito, Dove::Cambio::Esito::nonScritto);
  EXPECT_NE(cambio.messaggio().find("Drumo: non riesco a scrivere " + p + ".lock ("), std::string::npos);
  // A change that writes nothing needs no lock either.
  EXPECT_TRUE(Dove::cambiaJSON(p, [](Json&) { return false; }));
  EXPECT_EQ(Dove::scriviJSON(p, Json::object()).esito, Dove::Cambio::Esito::nonScritto);
  EXPECT_EQ(Supporto::leggi(t / "file"), "x");
}

TEST(Dove, CambioSenzaScritturaLasciaIlFile) {
  CartellaTemporanea t;
  Dove::cambiaJSON(t / "p.json", [](Json&) { return false; });
  EXPECT_FALSE(Supporto::esiste(t / "p.json"));
}

// A file of passing state: pruned and written like the others, and gone once
// it holds nothing.
TEST(Dove, UnFilePasseggeroVuotoSeNeVa) {
  CartellaTemporanea t;
  const double ora = 1'000'000;
  Supporto::scrivi(t / "p.json", JsonTesto::compatto(Json{{"vecchio", ora - 300000}}));
  Dove::aggiornaJSONPasseggero(t / "p.json", ora, [&](Json& m) { m["s1"] = Json{{"quando", ora}}; });
  EXPECT_EQ(Dove::leggiJSON(t / "p.json"), Json({{"s1", {{"quando", ora}}}}));
  Dove::cambiaJSONPasseggero(t / "p.json", [](Json& m) { return m.erase("altro") > 0; });
  EXPECT_TRUE(Supporto::esiste(t / "p.json"));
  Dove::cambiaJSONPasseggero(t / "p.json", [](Json& m) { return m.erase("s1") > 0; });
  EXPECT_FALSE(Supporto::esiste(t / "p.json"));
  // A file that keeps the entries of old writers pruned away goes too.
  Supporto::scrivi(t / "p.json", JsonTesto::compatto(Json{{"vecchio", ora - 300000}}));
  Dove::aggiornaJSONPasseggero(t / "p.json", ora, [](Json&) {});
  EXPECT_FALSE(Supporto::esiste(t / "p.json"));
}

// A change that changes nothing writes nothing: the file stays the very file
// (a write replaces it with a new one), and the disk is not waited for.
TEST(Dove, UnAggiornamentoSenzaCambiNonScrive) {
  CartellaTemporanea t;
  const double ora = 1'000'000;
  Supporto::scrivi(t / "p.json", JsonTesto::compatto(Json{{"detto", ora}}));
  struct stat prima {};
  ASSERT_EQ(stat((t / "p.json").c_str(), &prima), 0);
  for (bool passeggero : {false, true}) {
    auto uguale = [&](Json& m) { m["detto"] = ora; };
    EXPECT_TRUE(passeggero ? Dove::aggiornaJSONPasseggero(t / "p.json", ora, uguale)
                           : Dove::aggiornaJSON(t / "p.json", ora, uguale));
    struct stat dopo {};
    ASSERT_EQ(stat((t / "p.json").c_str(), &dopo), 0);
    EXPECT_EQ(dopo.st_ino, prima.st_ino);
  }
  Dove::aggiornaJSON(t / "p.json", ora, [&](Json& m) { m["altro"] = ora; });
  EXPECT_EQ(Dove::leggiJSON(t / "p.json"), Json({{"detto", ora}, {"altro", ora}}));
}

// Many processes incrementing one counter under the lock lose no update.
TEST(Dove, AggiornamentiConcorrentiNonSiPerdono) {
  CartellaTemporanea t;
  const std::string percorso = t / "contatore.json";
  const int processi = 16, volte = 50;
  std::vector<pid_t> figli;
  for (int i = 0; i < processi; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < volte; ++k)
        Dove::aggiornaJSON(percorso, 0, [](Json& m) { m["n"] = m.value("n", Json(0)).get<int>() + 1; });
      _exit(0);
    }
    figli.push_back(pid);
  }
  for (pid_t pid : figli) {
    int stato = 0;
    waitpid(pid, &stato, 0);
    EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
  }
  EXPECT_EQ(Dove::leggiJSON(percorso).value("n", 0), processi * volte);
}

}  // namespace
