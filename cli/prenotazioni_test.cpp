#include "cli/prenotazioni.h"

#include "core/dove.h"
#include "core/json.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

constexpr double ORA = 1'700'000'000;
const std::string P = "/Users/a/progetto";

class PrenotazioniFile : public ::testing::Test {
protected:
  void SetUp() override { Dove::impostaBase(casa_.percorso()); }
  void metti(const std::string& testo) { Supporto::scrivi(Prenotazioni::fileStato(), testo); }
  Json contenuto() { return Json::parse(Supporto::leggi(Prenotazioni::fileStato())); }
  Supporto::CartellaTemporanea casa_;
};

TEST(Copre, UnaCartellaCopreCioCheStaSotto) {
  struct Caso {
    std::string voce, percorso;
    bool atteso;
  };
  const std::vector<Caso> casi = {
      {"Docs/", "Docs/a.md", true},
      {"Docs/", "Docs/x/y.md", true},
      {"Docs/", "Docs/", true},
      // Without the final "/" an entry is a single file.
      {"Docs", "Docs/a.md", false},
      {"Docs", "Docs", true},
      {"Docs/a.md", "Docs/", false},
      // Exactly as written: no case folding, no "./".
      {"docs/", "Docs/a.md", false},
      {"Docs/", "./Docs/a.md", false},
      {"Docs/", "Docs", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.voce + " " + c.percorso);
    EXPECT_EQ(Prenotazioni::copre(c.voce, c.percorso), c.atteso);
  }
}

TEST(Chi, IlPrimoAltroRamoLaCuiVoceCopreIlPercorso) {
  const std::vector<Prenotazione> lista = {
      {"a", {"Docs/"}, ORA},
      {"b", {"Docs/a.md", "src/"}, ORA},
  };
  struct Caso {
    std::string file, tranne;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {"Docs/a.md", "b", "a"},
      // The asking branch's own entries are skipped, the next holder found.
      {"Docs/a.md", "a", "b"},
      {"Docs/x.md", "a", std::nullopt},
      {"src/m.c", "", "b"},
      // Only the entry covering the path counts, not the other way round.
      {"Docs", "", std::nullopt},
      {"altro.md", "", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.file + " tranne " + c.tranne);
    EXPECT_EQ(Prenotazioni::chi(c.file, lista, c.tranne), c.atteso);
  }
  EXPECT_EQ(Prenotazioni::chi("Docs/a.md", {{"a", {"Docs/"}, ORA}}, "a"), std::nullopt);
}

TEST_F(PrenotazioniFile, SiScontraNeiDueSensiEPrenotaTuttoONiente) {
  struct Caso {
    const char* nome;
    Json prima;  // the project's reservations before
    std::vector<std::string> chiesti;
    EsitoPrenotazione atteso;
  };
  auto tiene = [](std::vector<std::string> file, double quando = ORA) {
    return Json{{"file", file}, {"quando", quando}};
  };
  const std::vector<Caso> casi = {
      {"a held folder covers the requested file", {{"a", tiene({"Docs/"})}}, {"Docs/guida.md"},
       EsitoPrenotazione::occupato("a", "Docs/guida.md")},
      {"a requested folder covers a held file", {{"a", tiene({"Docs/guida.md"})}}, {"Docs/"},
       EsitoPrenotazione::occupato("a", "Docs/")},
      {"an entry without the final slash is one file", {{"a", tiene({"Docs"})}}, {"Docs/guida.md"},
       EsitoPrenotazione::fatto()},
      {"one collision reserves nothing and names it", {{"b", tiene({"y.txt"})}}, {"x.txt", "y.txt"},
       EsitoPrenotazione::occupato("b", "y.txt")},
      {"holders are examined by branch name", {{"beta", tiene({"z"})}, {"alfa", tiene({"z"})}}, {"z"},
       EsitoPrenotazione::occupato("alfa", "z")},
      {"exactly twelve hours old still holds", {{"a", tiene({"z"}, ORA - 43200)}}, {"z"},
       EsitoPrenotazione::occupato("a", "z")},
      {"a second later it has expired", {{"a", tiene({"z"}, ORA - 43201)}}, {"z"}, EsitoPrenotazione::fatto()},
      {"the own branch never collides", {{"io", tiene({"Docs/"})}}, {"Docs/a.md", "Docs/"},
       EsitoPrenotazione::fatto()},
      {"an empty held list holds nothing", {{"a", tiene({})}}, {"z"}, EsitoPrenotazione::fatto()},
      {"a held list without a time holds nothing", {{"a", Json{{"file", {"z"}}}}}, {"z"},
       EsitoPrenotazione::fatto()},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Json tutto = {{P, c.prima}, {"/altro", {{"a", tiene({"z"})}}}};
    metti(JsonTesto::compatto(tutto));
    EXPECT_EQ(Prenotazioni::prenota(P, "io", c.chiesti, ORA), c.atteso);
    Json dopo = contenuto();
    if (c.atteso == EsitoPrenotazione::fatto()) {
      EXPECT_EQ(dopo[P]["io"]["quando"], ORA);
      EXPECT_EQ(dopo["/altro"], tutto["/altro"]);
    } else {
      EXPECT_EQ(dopo, tutto);
    }
  }
}

TEST_F(PrenotazioniFile, UnaListaOrdinataPerRamoCheRavvivaLeSueVociScadute) {
  metti(R"({"/Users/a/progetto": {"io": {"file": ["vecchio.md"], "quando": 1, "nota": "x"},
                                   "tu": {"file": ["t"], "quando": 5, "altro": true}},
            "chiave": "valore"})");
  EXPECT_EQ(Prenotazioni::prenota(P, "io", {"b.txt", "a.txt", "b.txt"}, ORA), EsitoPrenotazione::fatto());
  EXPECT_EQ(Prenotazioni::prenota(P, "io", {"c/"}, ORA + 10), EsitoPrenotazione::fatto());
  Json dopo = contenuto();
  EXPECT_EQ(dopo[P]["io"], (Json{{"file", {"a.txt", "b.txt", "c/", "vecchio.md"}}, {"quando", ORA + 10}}));
  // What the operation does not touch is written back as read.
  EXPECT_EQ(dopo[P]["tu"], (Json{{"file", {"t"}}, {"quando", 5}, {"altro", true}}));
  EXPECT_EQ(dopo["chiave"], "valore");
  EXPECT_EQ(Prenotazioni::elenco(P, ORA + 10),
            (std::vector<Prenotazione>{{"io", {"a.txt", "b.txt", "c/", "vecchio.md"}, ORA + 10}}));
}

TEST_F(PrenotazioniFile, ElencaSoloLePrenotazioniViveDiOgniRamo) {
  metti(R"({"/Users/a/progetto": {
              "zeta": {"file": ["b", "a"], "quando": 1000},
              "alfa": {"file": ["x"], "quando": 1000.5},
              "vuota": {"file": [], "quando": 1000},
              "senza": {"file": ["x"]},
              "testo": {"file": ["x"], "quando": "1000"},
              "numeri": {"file": ["x", 3], "quando": 1000},
              "scaduta": {"file": ["x"], "quando": 999},
              "strana": 7},
            "/Users/a/altro": 3})");
  EXPECT_EQ(Prenotazioni::elenco(P, 1000 + 43200 - 0.5),
            (std::vector<Prenotazione>{{"alfa", {"x"}, 1000.5}, {"zeta", {"a", "b"}, 1000}}));
  EXPECT_TRUE(Prenotazioni::elenco("/Users/a/altro", 1000).empty());
  EXPECT_TRUE(Prenotazioni::elenco("/nessuno", 1000).empty());
  metti("[1, 2]");
  EXPECT_TRUE(Prenotazioni::elenco(P, 1000).empty());
}

TEST_F(PrenotazioniFile, LiberaUnRamoENonScriveSeNonCeNiente) {
  Prenotazioni::libera(P, "io");
  EXPECT_FALSE(Supporto::esiste(Prenotazioni::fileStato()));
  metti(R"({"/Users/a/progetto": {"io": {"file": ["a"], "quando": 1}, "tu": {"file": ["b"], "quando": 1}}})");
  const std::string prima = Supporto::leggi(Prenotazioni::fileStato());
  Prenotazioni::libera(P, "nessuno");
  EXPECT_EQ(Supporto::leggi(Prenotazioni::fileStato()), prima);
  Prenotazioni::libera(P, "io");
  Prenotazioni::libera(P, "tu");
  // An emptied project stays as an empty object.
  EXPECT_EQ(contenuto(), (Json{{P, Json::object()}}));
}

// A damaged store may still hold what other agents reserved: starting it
// afresh would tell this agent the files are its own while another holds them.
TEST_F(PrenotazioniFile, UnFileRovinatoRestaComEraENonPrenotaNiente) {
  metti("non è JSON");
  const EsitoPrenotazione esito = Prenotazioni::prenota(P, "io", {"a"}, ORA);
  EXPECT_EQ(esito.tipo, EsitoPrenotazione::Tipo::nonSalvato);
  EXPECT_EQ(esito.guasto, "Drumo: non riesco a leggere " + Prenotazioni::fileStato() +
                              " (non è un oggetto JSON): l'ho lasciato com'è e non ho salvato niente.");
  EXPECT_EQ(Supporto::leggi(Prenotazioni::fileStato()), "non è JSON");
  EXPECT_FALSE(Prenotazioni::libera(P, "io"));
  metti("{}");
  EXPECT_EQ(Prenotazioni::prenota(P, "io", {"a"}, ORA), EsitoPrenotazione::fatto());
  EXPECT_EQ(contenuto(), (Json{{P, {{"io", {{"file", {"a"}}, {"quando", ORA}}}}}}));
  EXPECT_EQ(Prenotazioni::fileStato(), casa_.percorso() + "/prenotazioni.json");
}

}  // namespace
