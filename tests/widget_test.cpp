// DrumoWidget end to end: the JSON entry it prints for scripts and status
// bars, the widget drawn into files and the terminal, and the host that
// keeps drawing until it is stopped.
#include "core/json.h"
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace {

Json esegui(const std::vector<std::string>& argomenti, const std::map<std::string, std::string>& env,
           const std::string& programma = DRUMO_WIDGET_BIN) {
  std::vector<std::string> riga = {programma};
  riga.insert(riga.end(), argomenti.begin(), argomenti.end());
  auto esito = Supporto::eseguiProgramma(riga, ".", "", env);
  EXPECT_EQ(esito.stato, 0) << esito.err;
  EXPECT_EQ(esito.out.find('\n'), esito.out.size() - 1) << "one line: " << esito.out;
  auto json = JsonTesto::analizza(esito.out);
  EXPECT_TRUE(json) << esito.out;
  return json ? *json : Json();
}

class Widget : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  // Neither the data folder override nor $HOME may lead the widget away from
  // the user's real home.
  std::map<std::string, std::string> env{{"HOME", casa.percorso()}, {"DRUMO_HOME", casa / ".drumo"}};
};

TEST_F(Widget, LEsempioSiStampaComeUnOggettoJson) {
  for (const auto& argomenti : std::vector<std::vector<std::string>>{{"--voce", "--anteprima"}, {"--anteprima"}}) {
    SCOPED_TRACE(argomenti.size());
    const double prima = Sistema::adesso();
    Json v = esegui(argomenti, env);
    const double dopo = Sistema::adesso();
    ASSERT_TRUE(v.is_object());
    ASSERT_TRUE(v["data"].is_number());
    EXPECT_GE(v["data"].get<double>(), prima - 1);
    EXPECT_LE(v["data"].get<double>(), dopo + 1);
    v.erase("data");
    EXPECT_EQ(v, Json::parse(R"({"acceso":true,"colore":"green","righe":[)"
                             R"({"colore":"yellow","nome":"negozio","testo":"2 al lavoro · 1 in coda"}],)"
                             R"("titolo":"2 al lavoro · 1 in attesa"})"));
  }
}

TEST_F(Widget, UnOpzioneSconosciutaStampaLUso) {
  auto esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--nulla"}, ".", "", env);
  EXPECT_EQ(esito.stato, 1);
  EXPECT_EQ(esito.out, "");
  EXPECT_EQ(esito.err,
            "Uso: DrumoWidget [--famiglia small|medium] [--png FILE | --svg FILE | --terminale] [--una-volta] "
            "[--anteprima] [--voce] [--barra] [--ogni SECONDI] [--registro FILE] [--help]\n");
}

// A script points the widget at a registry of its own.
TEST_F(Widget, RegistroScelto) {
  Registro r;
  r.aggiornato = Sistema::adesso();
  ProgettoRegistro p;
  p.nome = "scelto";
  p.tronco = "main";
  r.progetti["/scelto"] = p;
  Supporto::scrivi(casa / "altrove.json", JsonTesto::compatto(codifica(r)));
  auto esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--voce", "--registro", casa / "altrove.json"}, ".", "", env);
  EXPECT_EQ(esito.stato, 0);
  auto voce = Json::parse(esito.out);
  EXPECT_EQ(voce["acceso"], true);
  ASSERT_EQ(voce["righe"].size(), 1u);
  EXPECT_EQ(voce["righe"][0]["nome"], "scelto");
  EXPECT_EQ(voce["righe"][0]["testo"], "0 al lavoro");
  // A missing file is the off entry, as for the widget's own place.
  esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--voce", "--registro", casa / "manca.json"}, ".", "", env);
  EXPECT_EQ(Json::parse(esito.out)["titolo"], "Drumo è spento");
}

// Without DRUMO_HOME the live entry comes from the home in the user database.
// When the user has an entry there, a registry under $HOME must not be shown;
// only without one is $HOME the place.
TEST_F(Widget, LaVoceVivaLeggeLaCasaVera) {
  Registro r;
  r.aggiornato = Sistema::adesso();
  ProgettoRegistro p;
  p.nome = "sonda-" + casa.percorso();
  p.tronco = "main";
  r.progetti["/sonda"] = p;
  Supporto::scrivi(casa / ".drumo/registro.json", JsonTesto::compatto(codifica(r)));

  const passwd* voce = getpwuid(getuid());
  const bool daDatabase = voce && voce->pw_dir && *voce->pw_dir;

  for (const auto& argomenti : std::vector<std::vector<std::string>>{{"--voce"}, {}}) {
    SCOPED_TRACE(argomenti.size());
    std::vector<std::string> senzaDati = {"-u", "DRUMO_HOME", DRUMO_WIDGET_BIN};
    senzaDati.insert(senzaDati.end(), argomenti.begin(), argomenti.end());
    Json v = esegui(senzaDati, env, "/usr/bin/env");
    ASSERT_TRUE(v.is_object());
    EXPECT_EQ(v.size(), 5u);
    EXPECT_TRUE(v["acceso"].is_boolean());
    EXPECT_TRUE(v["colore"].is_string());
    EXPECT_TRUE(v["data"].is_number());
    EXPECT_TRUE(v["titolo"].is_string());
    ASSERT_TRUE(v["righe"].is_array());
    bool sonda = false;
    for (const auto& riga : v["righe"]) {
      EXPECT_EQ(riga.size(), 3u);
      EXPECT_TRUE(riga["colore"].is_string() && riga["nome"].is_string() && riga["testo"].is_string());
      if (riga["nome"] == p.nome) sonda = true;
    }
    EXPECT_EQ(sonda, !daDatabase);
  }
}

// A fresh registry with one project, `alLavoro` sessions at work and
// `inCoda` queued branches.
std::string registroDi(const std::string& nome, int alLavoro, int inCoda = 0) {
  Registro r;
  r.aggiornato = Sistema::adesso();
  ProgettoRegistro p;
  p.nome = nome;
  p.tronco = "main";
  for (int i = 0; i < alLavoro + inCoda; ++i) {
    Sessione s;
    s.id = "s" + std::to_string(i);
    s.ramo = "r" + std::to_string(i);
    s.cartella = "/w/" + s.ramo;
    s.radice = "/" + nome;
    s.stato = i < alLavoro ? StatoSessione::lavora : StatoSessione::inCoda;
    if (i >= alLavoro) p.coda.push_back(s.ramo);
    p.sessioni.push_back(s);
  }
  r.progetti["/" + nome] = p;
  return JsonTesto::compatto(codifica(r));
}

// Our host has no sandbox: with DRUMO_HOME set it shows the registry of that
// data folder, the one DrumoApp writes there, and never falls back to the
// real home's.
TEST_F(Widget, DrumoHomeSceglieIlRegistro) {
  Supporto::scrivi(casa / "dati/registro.json", registroDi("dati", 1));
  Supporto::scrivi(casa / "altro.json", registroDi("altro", 0));
  struct Caso {
    const char* nome;
    std::string drumoHome;
    std::vector<std::string> argomenti;
    std::string titolo;
    std::string prima;  // the first line's project, "" for none
  };
  const std::vector<Caso> casi = {
      {"il registro dei dati", casa / "dati", {"--voce"}, "1 al lavoro · 0 in attesa", "dati"},
      // A data folder without a registry: DrumoApp is not running there.
      {"dati senza registro", casa / "vuota", {"--voce"}, "Drumo è spento", ""},
      {"--registro vince", casa / "dati", {"--voce", "--registro", casa / "altro.json"}, "0 al lavoro · 0 in attesa",
       "altro"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto ambiente = env;
    ambiente["DRUMO_HOME"] = c.drumoHome;
    Json v = esegui(c.argomenti, ambiente);
    EXPECT_EQ(v["titolo"], c.titolo);
    if (c.prima.empty()) {
      EXPECT_TRUE(v["righe"].empty());
    } else {
      ASSERT_FALSE(v["righe"].empty());
      EXPECT_EQ(v["righe"][0]["nome"], c.prima);
    }
  }
  // The bar reads the same place.
  auto ambiente = env;
  ambiente["DRUMO_HOME"] = casa / "dati";
  EXPECT_EQ(esegui({"--barra"}, ambiente),
            Json::parse(R"({"class":"green","text":"Drumo 1 · 0","tooltip":"dati: 1 al lavoro"})"));
}

// A bar started with --ogni prints its first line at once and a new one as
// soon as the application replaces the registry, without waiting for the
// period; SIGTERM ends it by that signal.
TEST_F(Widget, BarraSeguiIlRegistro) {
  auto ambiente = env;
  ambiente["DRUMO_HOME"] = casa / "dati";
  Supporto::scrivi(casa / "dati/registro.json", registroDi("negozio", 1));
  Supporto::scrivi(casa / "nuovo.json", registroDi("negozio", 2, 1));
  const std::string out = Supporto::citato(casa / "out");
  auto righe = [&](int n) {
    return "i=0; while [ \"$(wc -l < " + out + ")\" -lt " + std::to_string(n) +
           " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; ";
  };
  // The file is made before the widget starts, so the first count never
  // reads a file the background job has not opened yet.
  std::string riga = ": > " + out + "; " + Supporto::citato(DRUMO_WIDGET_BIN) + " --barra --ogni 600 >> " + out +
                     " & p=$!; " + righe(1) +
                     "mv " + Supporto::citato(casa / "nuovo.json") + " " +
                     Supporto::citato(casa / "dati/registro.json") + "; " + righe(2) +
                     "kill -TERM $p; wait $p; echo stato=$?";
  auto esito = Supporto::esegui(riga, ".", "", ambiente);
  EXPECT_EQ(esito.out, "stato=143\n") << esito.err;  // 128 + SIGTERM
  EXPECT_EQ(Supporto::leggi(casa / "out"),
            R"({"class":"green","text":"Drumo 1 · 0","tooltip":"negozio: 1 al lavoro"})"
            "\n"
            R"({"class":"yellow","text":"Drumo 2 · 1","tooltip":"negozio: 2 al lavoro · 1 in coda"})"
            "\n");
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> misuraPng(const std::string& dati) {
  if (dati.size() < 24 || dati.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be = [&](size_t i) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(dati[i + k]);
    return v;
  };
  return {be(16), be(20)};
}

TEST_F(Widget, DisegnaLAnteprimaNeiFileAllaMisuraDellaFamiglia) {
  struct Caso {
    std::string famiglia;
    uint32_t larghezza, altezza;
  };
  for (const Caso& c : std::vector<Caso>{{"small", 340, 340}, {"medium", 728, 340}}) {
    SCOPED_TRACE(c.famiglia);
    std::string png = casa / ("w-" + c.famiglia + ".png"), svg = casa / ("w-" + c.famiglia + ".svg");
    auto esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--png", png, "--famiglia", c.famiglia, "--anteprima"},
                                           ".", "", env);
    EXPECT_EQ(esito.stato, 0) << esito.err;
    EXPECT_EQ(esito.out, "");
    EXPECT_EQ(misuraPng(Supporto::leggi(png)), std::make_pair(c.larghezza, c.altezza));
    esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--svg", svg, "--famiglia", c.famiglia, "--anteprima"}, ".",
                                      "", env);
    EXPECT_EQ(esito.stato, 0) << esito.err;
    EXPECT_NE(Supporto::leggi(svg).find("href=\"drumo-app://apri\""), std::string::npos);
  }
}

TEST_F(Widget, IlPannelloNelTerminaleDellEsempio) {
  auto esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--terminale", "--anteprima", "--famiglia", "medium"}, ".",
                                         "", env);
  EXPECT_EQ(esito.stato, 0) << esito.err;
  EXPECT_EQ(esito.out.rfind("\x1b]8;;drumo-app://apri\x1b\\", 0), 0u);
  EXPECT_NE(esito.out.find("negozio"), std::string::npos);
  EXPECT_NE(esito.out.find("\u25cf"), std::string::npos);
  EXPECT_EQ(std::count(esito.out.begin(), esito.out.end(), '\n'), 10);
}

TEST_F(Widget, UnFileNonScrivibileFallisceConUnMessaggio) {
  Supporto::scrivi(casa / "file", "");
  auto esito = Supporto::eseguiProgramma({DRUMO_WIDGET_BIN, "--png", casa / "file/w.png", "--anteprima"}, ".", "", env);
  EXPECT_EQ(esito.stato, 1);
  EXPECT_EQ(esito.err, "DrumoWidget: non riesco a scrivere " + casa / "file/w.png" + "\n");
}

// DrumoWidget draws nothing itself: an image goes to the program beside it.
// A DrumoWidget copied away from it says so, and writes no file.
TEST_F(Widget, SenzaIlProgrammaCheDisegnaLoDice) {
  const std::string solo = casa / "solo/DrumoWidget";
  std::filesystem::create_directories(casa / "solo");
  std::filesystem::copy_file(DRUMO_WIDGET_BIN, solo);
  auto esito = Supporto::eseguiProgramma({solo, "--png", casa / "w.png", "--anteprima"}, ".", "", env);
  EXPECT_EQ(esito.stato, 1);
  EXPECT_EQ(esito.err, "DrumoWidget: non riesco ad avviare " + casa / "solo/DrumoWidgetDisegno" +
                           ", che disegna le immagini: No such file or directory; reinstalla Drumo\n");
  EXPECT_FALSE(std::filesystem::exists(casa / "w.png"));
  // What needs no drawing still works on its own.
  esito = Supporto::eseguiProgramma({solo, "--voce", "--anteprima"}, ".", "", env);
  EXPECT_EQ(esito.stato, 0) << esito.err;
  EXPECT_EQ(esito.out.rfind("{\"acceso\":true,", 0), 0u) << esito.out;
}

// Without --una-volta the host keeps the widget drawn until it is told to
// stop; SIGTERM ends it at once, and by that signal.
TEST_F(Widget, GiraFinoASigterm) {
  std::string png = casa / "vivo.png";
  std::string riga = Supporto::citato(DRUMO_WIDGET_BIN) + " --png " + Supporto::citato(png) +
                     " & p=$!; i=0; while [ ! -s " + Supporto::citato(png) +
                     " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; sleep 0.3; "
                     "kill -0 $p && echo vivo; kill -TERM $p; wait $p; echo stato=$?";
  auto esito = Supporto::esegui(riga, ".", "", env);
  EXPECT_EQ(esito.out, "vivo\nstato=143\n") << esito.err;  // 128 + SIGTERM
  EXPECT_EQ(misuraPng(Supporto::leggi(png)), std::make_pair(340u, 340u));
}

}  // namespace
