#include "app/candidati.h"

#include "core/dove.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

// The board a person reads: what runs, what ended, and what a killed run
// left running, which counts as stopped.
TEST(Tabellone, InCorsoFiniteEQuelleDiUnGiroUcciso) {
  Supporto::CartellaTemporanea casa;
  Dove::impostaBase(casa.percorso());
  {
    Candidati::Tabellone t("/p");
    const int uno = t.avvia("a", {"a"}, 100);
    const int due = t.avvia("b", {"a", "b"}, 101);
    EXPECT_EQ(due, uno + 1);
    t.finisci(uno, "riuscita", "tutto bene\n", 160);
    t.uscita(due, "passo 1\npasso 2\n", 170);
    const Json v = Candidati::leggi("/p");
    ASSERT_EQ(v["inCorso"].size(), 1u);
    EXPECT_EQ(v["inCorso"][0]["rami"], Json({"a", "b"}));
    EXPECT_EQ(v["inCorso"][0]["uscita"], "passo 1\npasso 2\n");
    ASSERT_EQ(v["finite"].size(), 1u);
    EXPECT_EQ(v["finite"][0]["esito"], "riuscita");
    EXPECT_EQ(v["finite"][0]["fine"], 160);
    EXPECT_EQ(Candidati::righe(v, 180, true),
              (std::vector<std::string>{"Verifica in corso da 79 s: a, b", "    passo 1", "    passo 2",
                                        "Verifica riuscita in 60 s: a"}));
    EXPECT_EQ(Candidati::righe(v, 180, false).size(), 3u);
  }
  // The run died with b still running: the next board shows it stopped, and
  // numbers on from there.
  Candidati::Tabellone dopo("/p");
  const Json v = Candidati::leggi("/p");
  EXPECT_TRUE(v["inCorso"].empty());
  ASSERT_EQ(v["finite"].size(), 2u);
  EXPECT_EQ(v["finite"][0]["esito"], "fermata");
  EXPECT_EQ(v["finite"][0]["ramo"], "b");
  EXPECT_EQ(dopo.avvia("c", {"c"}, 200), 3);
  // Another project's board is its own; a project without one reads empty.
  EXPECT_TRUE(Candidati::leggi("/q")["finite"].empty());
  EXPECT_TRUE(Candidati::righe(Json(), 0, true).empty());
}

// The output of a running verification is written at most once a second, by
// the moments the run gives: a wall clock stepped back an hour held it back
// for an hour, and the board showed an output frozen that long.
TEST(Tabellone, LUscitaSiScriveAncheDopoUnOrologioSpostatoIndietro) {
  Supporto::CartellaTemporanea casa;
  Dove::impostaBase(casa.percorso());
  Candidati::Tabellone t("/p");
  const int uno = t.avvia("a", {"a"}, 1000);
  auto mostrata = [] { return Candidati::leggi("/p")["inCorso"][0]["uscita"]; };
  t.uscita(uno, "passo 1\n", 1001);
  EXPECT_EQ(mostrata(), "passo 1\n");
  t.uscita(uno, "passo 2\n", 1001.5);  // within the second: kept for later
  EXPECT_EQ(mostrata(), "passo 1\n");
  t.uscita(uno, "passo 3\n", 1001.5 - 3600);
  EXPECT_EQ(mostrata(), "passo 3\n");
  t.uscita(uno, "passo 4\n", 1002 - 3600);  // and once a second from there
  EXPECT_EQ(mostrata(), "passo 3\n");
}

}  // namespace
