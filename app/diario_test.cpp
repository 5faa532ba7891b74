#include "app/diario.h"

#include "core/dove.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

// What follows the moment ("YYYY-MM-DD HH:MM:SS  ").
std::string cosa(const Json& evento) { return Diario::testo(evento).substr(21); }

class DiarioSuDisco : public ::testing::Test {
protected:
  void SetUp() override { Dove::impostaBase(casa.percorso()); }
  Supporto::CartellaTemporanea casa;
};

TEST_F(DiarioSuDisco, RuotaOltreUnMegabyte) {
  const std::string progetto = "/progetti/uno";
  const std::string pezzo(100000, 'x');
  for (int i = 0; i < 25; ++i) Diario::scrivi(progetto, i, "prova", {{"n", i}, {"pezzo", pezzo}});
  const std::string file = Diario::file(progetto);
  // Each file stays within the bound; the older events are in the previous file.
  EXPECT_LE(Supporto::leggi(file).size(), Diario::limite);
  EXPECT_LE(Supporto::leggi(file + ".1").size(), Diario::limite);
  EXPECT_FALSE(Supporto::esiste(file + ".2"));
  auto eventi = Diario::leggi(progetto);
  ASSERT_FALSE(eventi.empty());
  EXPECT_EQ(eventi.back()["n"], 24);
  // In order, none lost between the two files, and only one previous file kept.
  for (size_t i = 1; i < eventi.size(); ++i) EXPECT_EQ(eventi[i]["n"], eventi[i - 1]["n"].get<int>() + 1);
  EXPECT_GT(eventi.front()["n"].get<int>(), 0);
  EXPECT_LT(eventi.size(), 25u);

  auto ultimi = Diario::leggi(progetto, 3);
  ASSERT_EQ(ultimi.size(), 3u);
  EXPECT_EQ(ultimi[0]["n"], 22);
  // Another project has a journal of its own.
  EXPECT_TRUE(Diario::leggi("/progetti/due").empty());
  EXPECT_NE(Diario::file("/progetti/due"), file);
}

// DrumoApp's pass and its merging thread, or DrumoApp and consegna, write at
// the same time: the lock keeps every event.
TEST_F(DiarioSuDisco, ScrittoriInsiemeNonPerdonoEventi) {
  const std::string progetto = "/p";
  std::vector<std::thread> scrittori;
  for (int t = 0; t < 4; ++t)
    scrittori.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) Diario::scrivi(progetto, i, "prova", {{"chi", t}, {"n", i}});
    });
  for (auto& s : scrittori) s.join();
  auto eventi = Diario::leggi(progetto);
  ASSERT_EQ(eventi.size(), 200u);
  std::map<int, int> ultimo;
  for (const auto& e : eventi) {
    // Each writer's events in its own order.
    const int chi = e["chi"], n = e["n"];
    EXPECT_EQ(n, ultimo.count(chi) ? ultimo[chi] + 1 : 0);
    ultimo[chi] = n;
  }
}

TEST_F(DiarioSuDisco, UnaRigaTroncataNonGuastaLeAltre) {
  const std::string progetto = "/p";
  Diario::scrivi(progetto, 1, "prima", {});
  // A crash in the middle of a line, by hand.
  Supporto::scrivi(Diario::file(progetto), Supporto::leggi(Diario::file(progetto)) + R"({"quando": 2, "ti)");
  Diario::scrivi(progetto, 3, "dopo", {{"ramo", "w1"}});
  auto eventi = Diario::leggi(progetto);
  ASSERT_EQ(eventi.size(), 2u);
  EXPECT_EQ(eventi[0]["tipo"], "prima");
  EXPECT_EQ(eventi[1]["tipo"], "dopo");
  EXPECT_EQ(eventi[1]["ramo"], "w1");
  EXPECT_EQ(eventi[1]["quando"], 3);
}

// The events of one merge go in with one rewrite of the file, in order and
// at one moment; none at all writes nothing.
TEST_F(DiarioSuDisco, PiuEventiInUnaScrittura) {
  const std::string progetto = "/p";
  Diario::scrivi(progetto, 1, "prima", {});
  Diario::scrivi(progetto, 2,
                 {{"verifica", {{"ramo", "w1"}}}, {"unione", {{"ramo", "w1"}}}});
  Diario::scrivi(progetto, 3, std::vector<std::pair<std::string, Json>>{});
  auto eventi = Diario::leggi(progetto);
  ASSERT_EQ(eventi.size(), 3u);
  EXPECT_EQ(eventi[0]["tipo"], "prima");
  EXPECT_EQ(eventi[1]["tipo"], "verifica");
  EXPECT_EQ(eventi[2]["tipo"], "unione");
  EXPECT_EQ(eventi[1]["quando"], 2);
  EXPECT_EQ(eventi[2]["quando"], 2);
}

TEST(Diario, RigheCheNonSonoEventi) {
  const std::string testo =
      "{\"quando\":1,\"tipo\":\"a\"}\n"
      "non json\n"
      "[1,2]\n"                          // not an object
      "{\"tipo\":\"senza momento\"}\n"
      "{\"quando\":\"2\",\"tipo\":\"b\"}\n"  // a moment that is no number
      "{\"quando\":3,\"tipo\":4}\n"          // a type that is no text
      "\n"
      "{\"quando\":5,\"tipo\":\"c\"}";     // the last line without its newline
  auto eventi = Diario::eventiDa(testo);
  ASSERT_EQ(eventi.size(), 2u);
  EXPECT_EQ(eventi[0]["tipo"], "a");
  EXPECT_EQ(eventi[1]["tipo"], "c");
}

TEST(Diario, OgniEventoInUnaRigaPerLePersone) {
  std::string uscita;
  for (int i = 1; i <= 30; ++i) uscita += "riga " + std::to_string(i) + "\n";
  struct Caso {
    Json evento;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {Diario::evento(0, "dichiarazione", {{"ramo", "w1"}, {"nota", "la cassa"}, {"testa", "0123456789abcdef"}}),
       "w1 si dichiara pronto (0123456): la cassa"},
      {Diario::evento(0, "dichiarazione", {{"ramo", "w1"}, {"nota", ""}, {"testa", ""}}), "w1 si dichiara pronto"},
      {Diario::evento(0, "unione", {{"ramo", "w1"}, {"testa", "abcdef0123"}}), "w1 entra nella raccolta (abcdef0)"},
      {Diario::evento(0, "scontro", {{"ramo", "w2"}, {"con", "w1"}, {"file", {"a.txt", "b.txt"}}}),
       "w2 si scontra con w1 su: a.txt, b.txt"},
      {Diario::evento(0, "verifica",
                      {{"ramo", "w1"}, {"comando", "make"}, {"esito", "riuscita"}, {"durata", 1.25}, {"uscita", uscita}}),
       "verifica dopo w1: make, riuscita in 1.2 s"},
      {Diario::evento(0, "tronco", {{"tronco", "main"}, {"testa", "fedcba9876"}}), "main entra nella raccolta (fedcba9)"},
      {Diario::evento(0, "consegna", {{"tronco", "main"}, {"rami", {"w1", "w2"}}}), "main riceve la raccolta con w1, w2"},
      {Diario::evento(0, "consegna", {{"tronco", "main"}, {"rami", Json::array()}}), "main riceve la raccolta"},
      {Diario::evento(0, "avviso", {{"chiave", "raccolta|/p|w1"}, {"titolo", "La raccolta è pronta"}, {"testo", "p: …"}}),
       "avviso: La raccolta è pronta: p: …"},
      // A person's acts, done and refused.
      {Diario::evento(0, "guardia", {{"acceso", true}, {"stato", 0}, {"testo", "la guardia è accesa su /p."}}),
       "guardia accesa"},
      {Diario::evento(0, "guardiaGit", {{"acceso", false}, {"stato", 0}, {"testo", "x"}}), "guardia git spenta"},
      {Diario::evento(0, "ritiro", {{"ramo", "w1"}, {"stato", 0}}), "w1 tolto dalla coda"},
      {Diario::evento(0, "liberati", {{"ramo", "w1"}, {"stato", 0}}), "file di w1 liberati"},
      {Diario::evento(0, "riprova", {{"ramo", "w2"}, {"stato", 1}, {"testo", "w2 non è da sistemare"}}),
       "riprovare w2, rifiutato: w2 non è da sistemare"},
      {Diario::evento(0, "regole", {{"verifica", "make"}, {"stato", 0}}), "regole salvate"},
      {Diario::evento(0, "spesa", {{"dollari", 3.4}, {"stato", 0}}), "spesa di $3.40 registrata"},
      {Diario::evento(0, "agente", {{"nome", "uno"}, {"stato", 1}, {"testo", "il ramo uno c'è già."}}),
       "creare l'agente uno, rifiutato: il ramo uno c'è già."},
      {Diario::evento(0, "congedo", {{"ramo", "uno"}, {"stato", 0}}), "agente uno congedato"},
      {Diario::evento(0, "consegnaRifiutata", {{"tronco", "main"}, {"stato", 1}, {"testo", "il tronco main ha modifiche"}}),
       "consegna rifiutata: il tronco main ha modifiche"},
      // A kind this reader does not know still shows what it holds.
      {Diario::evento(0, "nuovo", {{"x", 1}}), "nuovo {\"x\":1}"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.atteso);
    EXPECT_EQ(cosa(c.evento), c.atteso);
  }

  // A failed verification shows the last 20 lines of its output under it.
  auto fallita = Diario::evento(
      0, "verifica", {{"ramo", "w1"}, {"comando", "make"}, {"esito", "fallita"}, {"durata", 3.0}, {"uscita", uscita}});
  std::string atteso = "verifica dopo w1: make, fallita in 3.0 s";
  for (int i = 11; i <= 30; ++i) atteso += "\n    riga " + std::to_string(i);
  EXPECT_EQ(cosa(fallita), atteso);
}

// The act's message goes in without its "Drumo: " and past its first line.
TEST_F(DiarioSuDisco, LAzioneConIlSuoEsito) {
  Diario::azione("/p", "regole", {{"verifica", "make"}}, 1, "Drumo: il comando va in una riga.\naltro");
  const auto eventi = Diario::leggi("/p");
  ASSERT_EQ(eventi.size(), 1u);
  EXPECT_EQ(eventi[0]["tipo"], "regole");
  EXPECT_EQ(eventi[0]["verifica"], "make");
  EXPECT_EQ(eventi[0]["stato"], 1);
  EXPECT_EQ(eventi[0]["testo"], "il comando va in una riga.");
}

TEST(Diario, UltimeRighe) {
  struct Caso {
    std::string testo;
    size_t quante;
    std::vector<std::string> attese;
  };
  const std::vector<Caso> casi = {
      {"a\nb\nc\n", 2, {"b", "c"}},
      {"a\nb\nc\n\n\n", 2, {"b", "c"}},  // trailing empty lines are no output
      {"a\n\nc", 5, {"a", "", "c"}},     // an empty line inside stays
      {"", 5, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(Diario::ultimeRighe(c.testo, c.quante), c.attese);
  }
}

}  // namespace
