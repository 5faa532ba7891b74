#include "app/worktree.h"

#include "app/stato.h"
#include "app/unione.h"
#include "core/dove.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

TEST(Worktree, ElencoDiGit) {
  const std::string testo =
      "worktree /p\nHEAD 1111\nbranch refs/heads/main\n\n"
      "worktree /w/uno\nHEAD 2222\nbranch refs/heads/agente/uno\n\n"
      "worktree /w/staccato\nHEAD 3333\ndetached\n\n"
      "worktree /w/via\nHEAD 4444\nbranch refs/heads/via\nprunable gitdir file points to non-existent location\n";
  auto w = leggiWorktree(testo);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].percorso, "/p");
  EXPECT_EQ(w[0].ramo, "main");
  EXPECT_EQ(w[1].ramo, "agente/uno");  // a branch name with a slash stays whole
  EXPECT_EQ(w[1].testa, "2222");
  EXPECT_TRUE(w[2].staccato);
  EXPECT_EQ(w[2].ramo, "");
  EXPECT_EQ(w[3].percorso, "/w/via");
  EXPECT_TRUE(leggiWorktree("").empty());
  auto spoglio = leggiWorktree("worktree /r.git\nbare\n");
  ASSERT_EQ(spoglio.size(), 1u);
  EXPECT_TRUE(spoglio[0].spoglio);
}

TEST(Worktree, UltimoCambioDaiFileDelRepository) {
  Supporto::Repo repo;
  std::string wt = repo.worktree("agente-1");
  EXPECT_GT(ultimoCambio(wt, {}), 0);
  Supporto::CartellaTemporanea vuota;
  EXPECT_EQ(ultimoCambio(vuota.percorso(), {"manca.txt"}), 0);
}

TEST(StatoApp, CodificaEDecodifica) {
  StatoProgetto s;
  s.falliti["b"] = {12.5, {"a", {"x.c"}}};
  s.cicatrici = {{"x.c", 2, 3, {"a", "b"}}};
  s.verifica = Verifica{"make", "fallita", 4, "errore"};
  s.previsti["t1 t2"] = {"x.c"};
  s.dichiarati["b"] = {12.5, "t2"};
  s.tronco = TroncoFermo{"t3", "t4", {"main", {"x.c"}}};
  EXPECT_EQ(StatoApp::decodifica(StatoApp::codifica(s)), s);
  // A damaged state loses only what is damaged.
  auto guasto = StatoApp::decodifica(Json::parse(R"({"falliti": 3, "cicatrici": [1, {"file": "y"}]})"));
  EXPECT_TRUE(guasto.falliti.empty());
  ASSERT_EQ(guasto.cicatrici.size(), 1u);
  EXPECT_EQ(guasto.cicatrici[0].file, "y");
}

TEST(StatoApp, CicatriciContanoOgniScontro) {
  std::vector<Cicatrice> c;
  Unione::cicatrizza(c, {"a", {"x.c", "y.c"}}, "b", 10);
  Unione::cicatrizza(c, {"c", {"x.c"}}, "b", 20);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].file, "x.c");
  EXPECT_EQ(c[0].volte, 2);
  EXPECT_EQ(c[0].ultimo, 20);
  EXPECT_EQ(c[0].rami, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c[1].volte, 1);
}

TEST(Spese, SommaDelGiornoUTC) {
  Supporto::CartellaTemporanea casa;
  Dove::impostaBase(casa.percorso());
  const double mezzanotte = 1767052800;  // 2025-12-30 00:00:00 UTC
  EXPECT_EQ(Spese::giorno(mezzanotte), "2025-12-30");
  EXPECT_EQ(Spese::giorno(mezzanotte - 1), "2025-12-29");
  Spese::aggiungi("/p", 2.5, mezzanotte + 10);
  Spese::aggiungi("/p", 1.25, mezzanotte + 20);
  Spese::aggiungi("/p", 7, mezzanotte - 10);  // yesterday
  EXPECT_DOUBLE_EQ(Spese::oggi("/p", mezzanotte + 30), 3.75);
  EXPECT_DOUBLE_EQ(Spese::oggi("/altro", mezzanotte + 30), 0);
}

TEST(Unione, CodaTagliataSuUnConfineUTF8) {
  EXPECT_EQ(Unione::coda("abc", 10), "abc");
  EXPECT_EQ(Unione::coda("abcdef", 3), "def");
  EXPECT_EQ(Unione::coda("x\xc3\xa8y", 2), "y");  // never half of è
}

}  // namespace
