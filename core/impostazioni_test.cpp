#include "core/impostazioni.h"

#include "core/dove.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

namespace {

using Lista = std::vector<std::string>;

// ---- RegoleFile::leggi ------------------------------------------------------

TEST(RegoleFile, Leggi) {
  struct Caso {
    const char* nome;
    std::string testo;
    Regole attese;
  };
  const std::vector<Caso> casi = {
      {"vuoto", "", {}},
      {"completo",
       "# Regole\n\nverifica = \"make test\"    # dopo ogni unione\nriservati = [\"npm test\", \"make\"]\n"
       "protetti = [\"main\"]\nbudget = 20.0    # dollari al giorno\n",
       {"make test", Lista{"npm test", "make"}, Lista{"main"}, 20.0}},
      // A value without quotes is no command: the configured one must stay.
      {"verifica senza virgolette", "verifica = make test\n", {}},
      // Single quotes open a string as double quotes do.
      {"apici", "verifica = 'make test'\n", {"make test", {}, {}, {}}},
      // Of several strings only the first is the command.
      {"due stringhe", "verifica = \"primo\" \"secondo\"\n", {"primo", {}, {}, {}}},
      // The later line wins, even when it yields nothing.
      {"ripetuta vuota", "verifica = \"a\"\nverifica = make\nbudget = 5\nbudget = abc\n", {}},
      {"ripetuta", "riservati = [\"a\"]\nriservati = [\"b\"]\n", {{}, Lista{"b"}, {}, {}}},
      // An empty list is stated, and so replaces the configured one.
      {"lista vuota", "riservati = []\nprotetti = nulla\n", {{}, Lista{}, Lista{}, {}}},
      // The other quote and a backslash are literal; there are no escapes,
      // so \" closes the string and the last quote opens one left open.
      {"letterali", "protetti = [\"it's\", 'dice \"sì\"', \"a\\\"b\"]\n",
       {{}, {}, Lista{"it's", "dice \"sì\"", "a\\"}, {}}},
      // A string left open is dropped; an empty one is kept.
      {"aperta", "riservati = [\"\", \"a\", \"b\n", {{}, Lista{"", "a"}, {}, {}}},
      // Only the first "=" splits key from value.
      {"uguale nel valore", "verifica = \"A=1 make\"\n", {"A=1 make", {}, {}, {}}},
      {"senza spazi", "budget=12.5\nverifica='x'\n", {"x", {}, {}, 12.5}},
      {"budget con commento", "budget = 7.5 # dollari al giorno\n", {{}, {}, {}, 7.5}},
      {"parallelo", "parallelo = 4    # rami verificati insieme\n", {{}, {}, {}, {}, {}, 4}},
      // Only a whole number from 1 up says how many run side by side.
      {"parallelo zero", "parallelo = 0\n", {}},
      {"parallelo frazione", "parallelo = 2.5\n", {}},
      {"parallelo parola", "parallelo = tanti\n", {}},
      {"budget esponente", "budget = 1e3\n", {{}, {}, {}, 1000.0}},
      // Quotes mean nothing to a budget.
      {"budget tra virgolette", "budget = \"5\"\n", {}},
      {"budget non numero", "budget = abc\n", {}},
      // Read as numbers by the parser, these made the registry unwritable.
      {"budget nan", "budget = nan\n", {}},
      {"budget NaN", "budget = NaN\n", {}},
      {"budget inf", "budget = inf # senza tetto\n", {}},
      {"budget -infinity", "budget = -infinity\n", {}},
      {"budget +inf", "budget = +inf\n", {}},
      {"budget oltre i double", "budget = 1e999\n", {}},
      {"budget con coda", "budget = 5 dollari\n", {}},
      // The first piece that is not empty counts, even after a "#".
      {"budget dopo cancelletto", "budget = #4\n", {{}, {}, {}, 4.0}},
      {"budget solo commento", "budget = #\n", {}},
      // A comment line is ignored even with "=" and a quoted string in it.
      {"commento", "  # verifica = \"rm -rf\"\n\t#budget = 3\n", {}},
      // Section headers have no "=": keys below them read as top level.
      {"sezione", "[regole]\nverifica = \"x\"\n", {"x", {}, {}, {}}},
      // Keys are case-sensitive and unknown ones are ignored.
      {"chiavi", "Verifica = \"x\"\nguardia = true\nverifiche = \"y\"\n", {}},
      {"chiave con spazi", "  \tprotetti\t = ['a']  \n", {{}, {}, Lista{"a"}, {}}},
      // Lines ending in CR LF or in a lone CR read as with line feeds.
      {"crlf", "verifica = \"x\"\r\nbudget = 5\r\nprotetti = ['a']\r\n", {"x", {}, Lista{"a"}, 5.0}},
      {"cr", "verifica = \"x\"\rbudget = 5\rprotetti = ['a']\r", {"x", {}, Lista{"a"}, 5.0}},
      // Destroying one's own unsaved work, allowed only by a plain true.
      {"distruttivi", "distruttivi = true # con giudizio\n", {{}, {}, {}, {}, true}},
      {"distruttivi no", "distruttivi = false\n", {{}, {}, {}, {}, false}},
      {"distruttivi tra virgolette", "distruttivi = \"true\"\n", {}},
      {"distruttivi altro", "distruttivi = yes\n", {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Regole r = RegoleFile::leggi(caso.testo);
    EXPECT_EQ(r.verifica, caso.attese.verifica);
    EXPECT_EQ(r.riservati, caso.attese.riservati);
    EXPECT_EQ(r.protetti, caso.attese.protetti);
    EXPECT_EQ(r.budget, caso.attese.budget);
    EXPECT_EQ(r.distruttivi, caso.attese.distruttivi);
    EXPECT_EQ(r.parallelo, caso.attese.parallelo);
  }
}

// ---- RegoleFile::scrivi -----------------------------------------------------

const std::string intestazione = "# Regole di Drumo per questo progetto. Valgono per chiunque lo apra con Drumo.\n\n";

// A budget of nan is as unreadable as abc: whoever shows the rules is told
// which ones it could not use.
TEST(RegoleFile, LeRegoleScartate) {
  struct Caso {
    const char* testo;
    std::vector<std::string> scartate;
  };
  const std::vector<Caso> casi = {
      {"budget = nan\n", {"budget"}},
      {"budget = abc\nverifica = make test\n", {"budget", "verifica"}},
      // The later line decides, as it does for the value.
      {"budget = nan\nbudget = 5\n", {}},
      {"budget = 5\nbudget = inf\n", {"budget"}},
      {"verifica = \"make\"\nriservati = []\nbudget = 2.5\n", {}},
      {"# budget = nan\n", {}},
      {"parallelo = 0\n", {"parallelo"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    std::vector<std::string> scartate;
    RegoleFile::leggi(c.testo, &scartate);
    EXPECT_EQ(scartate, c.scartate);
  }
}

TEST(RegoleFile, Scrivi) {
  ImpostazioniProgetto vuote;
  EXPECT_EQ(RegoleFile::scrivi(vuote), intestazione);

  ImpostazioniProgetto piene;
  piene.guardia = piene.guardiaGit = piene.squadra = true;  // never in the file
  piene.verifica = "make test ARGS=\"-v\"";
  piene.riservati = {"npm test", "say \"ok\""};
  piene.protetti = {"main", "release"};
  piene.budget = 20;
  EXPECT_EQ(RegoleFile::scrivi(piene),
            intestazione +
                "verifica = \"make test ARGS='-v'\"    # si lancia dopo ogni unione\n"
                "riservati = [\"npm test\", \"say 'ok'\"]    # comandi da lanciare uno alla volta\n"
                "protetti = [\"main\", \"release\"]    # rami che non si potano\n"
                "budget = 20.0    # dollari al giorno\n");

  // Reading it back gives the rules, double quotes turned to single ones.
  Regole lette = RegoleFile::leggi(RegoleFile::scrivi(piene));
  EXPECT_EQ(lette.verifica, "make test ARGS='-v'");
  EXPECT_EQ(lette.riservati, (Lista{"npm test", "say 'ok'"}));
  EXPECT_EQ(lette.protetti, piene.protetti);
  EXPECT_EQ(lette.budget, 20.0);
  EXPECT_EQ(lette.parallelo, std::nullopt);  // 1, the default, is not written

  piene.parallelo = 8;
  EXPECT_EQ(RegoleFile::leggi(RegoleFile::scrivi(piene)).parallelo, 8);
}

TEST(RegoleFile, Budget) {
  struct Caso {
    double budget;
    std::string riga;  // "" for no line at all
  };
  const std::vector<Caso> casi = {
      {0, ""},                 // no limit writes nothing
      {-3, ""},                // nor does a negative one
      {5, "budget = 5.0"},     // a whole number keeps ".0"
      {12.5, "budget = 12.5"},
      {0.1, "budget = 0.1"},   // the shortest form, not 0.10000000000000001
      {1.0 / 3, "budget = 0.3333333333333333"},
      {123456789, "budget = 123456789.0"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.budget);
    ImpostazioniProgetto s;
    s.budget = caso.budget;
    std::string testo = RegoleFile::scrivi(s);
    EXPECT_EQ(testo, intestazione + (caso.riga.empty() ? "" : caso.riga + "    # dollari al giorno\n"));
  }
  // Any positive amount, however large or small, reads back as the same double.
  for (double b : {1e21, 1e-7, 5e-324, std::numeric_limits<double>::max(), 0.1 + 0.2}) {
    SCOPED_TRACE(b);
    ImpostazioniProgetto s;
    s.budget = b;
    EXPECT_EQ(RegoleFile::leggi(RegoleFile::scrivi(s)).budget, b);
  }
}

// ---- Impostazioni: config.json merged with drumo.toml ----------------------

class ConDati : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea dati;
  Supporto::CartellaTemporanea progetti;
  std::string progetto = progetti / "progetto";
  void SetUp() override { Dove::impostaBase(dati / "drumo"); }
  // The config text with PROGETTO standing for the project's path.
  void config(std::string testo) {
    for (size_t i; (i = testo.find("PROGETTO")) != std::string::npos;) testo.replace(i, 8, progetto);
    Supporto::scrivi(Dove::config(), testo);
  }
};

ImpostazioniProgetto con(std::function<void(ImpostazioniProgetto&)> cambia) {
  ImpostazioniProgetto s;
  cambia(s);
  return s;
}

TEST_F(ConDati, Leggi) {
  struct Caso {
    const char* nome;
    std::optional<std::string> config;  // nothing: no config.json
    std::optional<std::string> regole;  // nothing: no drumo.toml
    ImpostazioniProgetto attese;
  };
  const std::vector<Caso> casi = {
      {"niente", {}, {}, {}},
      {"solo config",
       R"({"progetti": {"PROGETTO": {"guardia": true, "verifica": "make", "protetti": ["z", "a", "z"],
           "riservati": ["npm test"], "guardiaGit": true, "budget": 3, "squadra": true}}})",
       {},
       con([](auto& s) {
         s.guardia = s.guardiaGit = s.squadra = true;
         s.verifica = "make";
         s.protetti = {"z", "a", "z"};
         s.riservati = {"npm test"};
         s.budget = 3;
       })},
      // Without protetti in the file the configured list stays as it is,
      // order and duplicates included.
      {"file senza protetti", R"({"progetti": {"PROGETTO": {"protetti": ["z", "a", "z"]}}})",
       "verifica = \"make\"\n", con([](auto& s) {
         s.protetti = {"z", "a", "z"};
         s.verifica = "make";
       })},
      // Protected branches are the sorted union of both sides.
      {"unione protetti", R"({"progetti": {"PROGETTO": {"guardia": true, "protetti": ["main"]}}})",
       "protetti = [\"release\", \"main\"]\n", con([](auto& s) {
         s.guardia = true;
         s.protetti = {"main", "release"};
       })},
      // The file's reserved commands replace the configured ones, even none.
      {"riservati svuotati", R"({"progetti": {"PROGETTO": {"riservati": ["a", "b"]}}})", "riservati = []\n", {}},
      {"riservati sostituiti", R"({"progetti": {"PROGETTO": {"riservati": ["a", "b"]}}})",
       "riservati = ['c']\n", con([](auto& s) { s.riservati = {"c"}; })},
      // A file's command without quotes is none: the configured one stays.
      {"verifica senza virgolette", R"({"progetti": {"PROGETTO": {"verifica": "make"}}})",
       "verifica = make test\n", con([](auto& s) { s.verifica = "make"; })},
      {"budget del file", R"({"progetti": {"PROGETTO": {"budget": 3}}})", "budget = 7.5 # al giorno\n",
       con([](auto& s) { s.budget = 7.5; })},
      {"budget illeggibile", R"({"progetti": {"PROGETTO": {"budget": 3}}})", "budget = abc\n",
       con([](auto& s) { s.budget = 3; })},
      {"budget nan nel file", R"({"progetti": {"PROGETTO": {"budget": 3}}})", "budget = nan\n",
       con([](auto& s) { s.budget = 3; })},
      // Beyond any double in config.json: that key alone falls back.
      {"budget infinito nella configurazione", R"({"progetti": {"PROGETTO": {"guardia": true, "budget": 1e999}}})",
       {}, con([](auto& s) { s.guardia = true; })},
      // The file cannot turn the guard on: that is the user's choice.
      {"guardia dal file", "{}", "guardia = true\nguardiaGit = true\nsquadra = true\n", {}},
      // Every wrongly typed key falls back to its default alone.
      {"tipi sbagliati",
       R"({"progetti": {"PROGETTO": {"guardia": "true", "verifica": 1, "protetti": ["a", 3],
           "riservati": "make", "guardiaGit": 1, "budget": "5", "squadra": true}}})",
       {}, con([](auto& s) { s.squadra = true; })},
      // A damaged config gives defaults, and the file still applies.
      {"config rotto", "{\"progetti\": ", "verifica = 'x'\n", con([](auto& s) { s.verifica = "x"; })},
      // A rules file that is not UTF-8 text is no rules file at all: the
      // configured settings stay, the reserved commands included.
      {"file non UTF-8", R"({"progetti": {"PROGETTO": {"riservati": ["a"]}}})",
       "# caff\xE8\nriservati = []\nverifica = 'x'\n", con([](auto& s) { s.riservati = {"a"}; })},
      // The agents' sandbox: as the user set it, else nothing, and the
      // application decides by the machine.
      {"sandbox spenta", R"({"progetti": {"PROGETTO": {"sandbox": false}}})", {},
       con([](auto& s) { s.sandbox = false; })},
      {"sandbox non booleana", R"({"progetti": {"PROGETTO": {"sandbox": "no"}}})", "sandbox = false\n", {}},
      {"config non oggetto", "[1, 2]", {}, {}},
      {"progetti non oggetto", R"({"progetti": ["PROGETTO"]})", {}, {}},
      {"voce non oggetto", R"({"progetti": {"PROGETTO": true}})", {}, {}},
      // The key must be the path exactly.
      {"chiave diversa", R"({"progetti": {"PROGETTO/": {"guardia": true}}})", {}, {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Supporto::CartellaTemporanea pulizia;  // fresh files for every row
    Dove::impostaBase(pulizia / "drumo");
    progetto = pulizia / "progetto";
    std::filesystem::create_directories(progetto);
    if (caso.config) config(*caso.config);
    if (caso.regole) Supporto::scrivi(progetto + "/drumo.toml", *caso.regole);
    EXPECT_EQ(Impostazioni::leggi(progetto), caso.attese);
  }
}

TEST_F(ConDati, ConGuardia) {
  config(R"({"altro": 1, "progetti": {
      "/z": {"guardia": true}, "/a": {"guardia": true, "budget": 2}, "/m": {"guardia": true},
      "/spenta": {"guardia": false}, "/stringa": {"guardia": "true"}, "/numero": {"guardia": 1},
      "/senza": {}, "/valore": true}})");
  EXPECT_EQ(Impostazioni::conGuardia(), (Lista{"/a", "/m", "/z"}));

  config("non json");
  EXPECT_EQ(Impostazioni::conGuardia(), Lista{});
}

TEST_F(ConDati, ScriviTieneIlResto) {
  config(R"({"tema": "scuro", "progetti": {"/altro": {"guardia": true, "mio": 1},
             "PROGETTO": {"guardia": true, "vecchia": "via"}}})");
  ImpostazioniProgetto s;
  s.verifica = "make";
  s.protetti = {"main"};
  s.budget = 2.5;
  s.squadra = true;
  Impostazioni::scrivi(progetto, s);

  Json scritto = Dove::leggiJSON(Dove::config());
  EXPECT_EQ(scritto["tema"], "scuro");
  EXPECT_EQ(scritto["progetti"]["/altro"], (Json{{"guardia", true}, {"mio", 1}}));
  // The entry is replaced whole: the old key beyond the seven is gone.
  EXPECT_EQ(scritto["progetti"][progetto], codifica(s));
  EXPECT_EQ(scritto["progetti"][progetto].size(), 7u);
  EXPECT_EQ(Impostazioni::leggi(progetto), s);
  // A sandbox switched off stays so through every later change.
  s.sandbox = false;
  Impostazioni::scrivi(progetto, s);
  ImpostazioniProgetto dopo = Impostazioni::configurate(progetto);
  dopo.guardia = true;
  Impostazioni::scrivi(progetto, dopo);
  EXPECT_EQ(Impostazioni::configurate(progetto).sandbox, false);
  // Pretty-printed, as every file the application reads by eye.
  EXPECT_NE(Supporto::leggi(Dove::config()).find("\n  "), std::string::npos);
}

TEST_F(ConDati, ScriviSuConfigRottoOAssente) {
  ImpostazioniProgetto s;
  s.guardia = true;
  // No data folder yet: it is created.
  Impostazioni::scrivi(progetto, s);
  EXPECT_EQ(Impostazioni::conGuardia(), Lista{progetto});

  // A damaged file still holds the other projects' settings: it is left as
  // it was, for a person to mend, and the write says so.
  config("{rotto");
  EXPECT_EQ(Impostazioni::scrivi("/nuovo", s).esito, Dove::Cambio::Esito::illeggibile);
  EXPECT_EQ(Supporto::leggi(Dove::config()), "{rotto");
}

// ---- The JSON form ---------------------------------------------------------

TEST(ImpostazioniJson, AndataERitorno) {
  ImpostazioniProgetto s;
  s.guardia = true;
  s.verifica = "make";
  s.protetti = {"main"};
  s.riservati = {"a", "b"};
  s.budget = 0.5;
  Json j = codifica(s);
  EXPECT_EQ(j, JsonTesto::analizza(R"({"guardia": true, "verifica": "make", "protetti": ["main"],
      "riservati": ["a", "b"], "guardiaGit": false, "budget": 0.5, "squadra": false})"));
  EXPECT_EQ(decodificaImpostazioni(j), s);
  EXPECT_EQ(decodificaImpostazioni(codifica({})), ImpostazioniProgetto{});

  // Every key is required, with its type.
  for (const auto& [chiave, _] : j.items()) {
    SCOPED_TRACE(chiave);
    Json senza = j;
    senza.erase(chiave);
    EXPECT_FALSE(decodificaImpostazioni(senza));
    Json sbagliato = j;
    sbagliato[chiave] = Json::array({1});
    EXPECT_FALSE(decodificaImpostazioni(sbagliato));
  }
  EXPECT_FALSE(decodificaImpostazioni(Json::array()));

  // The sandbox's switch only when the user set it, and then of its type.
  s.sandbox = false;
  EXPECT_EQ(codifica(s)["sandbox"], false);
  EXPECT_EQ(decodificaImpostazioni(codifica(s)), s);
  Json sbagliato = codifica(s);
  sbagliato["sandbox"] = "no";
  EXPECT_FALSE(decodificaImpostazioni(sbagliato));
}

}  // namespace
