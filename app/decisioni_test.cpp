#include "app/decisioni.h"

#include "core/nomi.h"

#include <gtest/gtest.h>

namespace {

using Decisioni::AzioneHook;

Sessione sessione(const std::string& ramo, StatoSessione stato, std::vector<std::string> file, std::string testa,
                  std::string cartella = "") {
  Sessione s;
  s.ramo = ramo;
  s.cartella = cartella.empty() ? "/w/" + ramo : cartella;
  s.stato = stato;
  s.file = std::move(file);
  s.testa = std::move(testa);
  return s;
}

TEST(Decisioni, SessioniDaiWorktree) {
  const std::string radice = "/p";
  const std::string raccolta = Istantanea::cartellaRaccolta(radice);
  std::vector<Worktree> worktree = {
      {"/p", "1", "main", false, false},
      {"/r.git", "", "", false, true},                   // a bare entry is no session
      {raccolta, "2", "", true, false},                   // the collection's own worktree
      {"/altrove", "3", Nomi::ramoRaccolta, false, false},  // the collection branch checked out by hand
      {"/w/uno", "4", "uno", false, false},
      {"/w/due", "5", "due", false, false},
      {"/w/tre", "6", "tre", false, false},
  };
  std::map<std::string, double> attivita = {{"/p", 70}, {"/w/uno", 130}, {"/w/due", 0}};
  auto v = Decisioni::viste(radice, worktree, attivita, 100);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], SessioneVista("/p", "/p", "main", 30, ""));
  EXPECT_EQ(v[1].eta, 0);  // an activity after the pass's moment is no negative age
  EXPECT_EQ(v[2].eta, 0);  // unknown activity
  EXPECT_EQ(v[3].eta, 0);  // not measured at all
}

TEST(Decisioni, CoppieDaPrevedere) {
  ProgettoRegistro voce;
  voce.tronco = "main";
  voce.sessioni = {
      sessione("a", StatoSessione::lavora, {"x", "y"}, "t2"),
      sessione("a", StatoSessione::lavora, {"x"}, "t2", "/w/a-bis"),  // the same branch counts once
      sessione("b", StatoSessione::pronto, {"y"}, "t1"),
      sessione("c", StatoSessione::unito, {"x"}, "t3"),     // merged: no prediction
      sessione("main", StatoSessione::lavora, {"x"}, "t4"),  // the trunk
      sessione("d", StatoSessione::lavora, {"x"}, ""),       // no head
      sessione("e", StatoSessione::lavora, {"z"}, "t5"),     // nothing in common
      sessione("f", StatoSessione::fermo, {"x"}, "t6"),
  };
  auto c = Decisioni::coppie(voce);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], (Decisioni::Coppia{"t1 t2", "a", "b", "t2", "t1"}));
  EXPECT_EQ(c[1], (Decisioni::Coppia{"t2 t6", "a", "f", "t2", "t6"}));
}

TEST(Decisioni, PrevisioniDaRicordatiEChiesti) {
  std::vector<Decisioni::Coppia> coppie = {
      {"1 2", "z", "a", "1", "2"},  // remembered: git is not asked
      {"3 4", "b", "c", "3", "4"},  // asked: clean
      {"5 6", "d", "e", "5", "6"},  // asked: git could not tell
      {"7 8", "f", "g", "7", "8"},  // neither
  };
  auto p = Decisioni::previsioni(coppie, {{"1 2", {"f.txt"}}, {"9 9", {"vecchio"}}},
                                 {{"3 4", std::vector<std::string>{}}, {"5 6", std::nullopt}});
  ASSERT_EQ(p.previsti.size(), 1u);
  EXPECT_EQ(p.previsti[0].rami, (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(p.previsti[0].file, std::vector<std::string>{"f.txt"});
  // Only this pass's pairs are remembered, and never a pair git could not tell about.
  EXPECT_EQ(p.cache, (std::map<std::string, std::vector<std::string>>{{"1 2", {"f.txt"}}, {"3 4", {}}}));
}

TEST(Decisioni, VoceDallaIstantanea) {
  IstantaneaProgetto ist;
  ist.radice = "/p";
  ist.raccolto.nome = "p";
  ist.raccolto.tronco = "main";
  Sessione principale = sessione("main", StatoSessione::lavora, {}, "t0", "/p");
  ist.raccolto.sessioni = {
      principale,
      sessione("unito", StatoSessione::pronto, {"a"}, "t1"),
      sessione("rotto", StatoSessione::pronto, {"b"}, "t2"),
      sessione("ridichiarato", StatoSessione::pronto, {"c"}, "t3"),
      sessione("libero", StatoSessione::lavora, {"d"}, "t4"),
  };
  ist.pronti = {{"unito", {{"nota", ""}, {"quando", 1}}},
                {"rotto", {{"nota", ""}, {"quando", 2}}},
                {"ridichiarato", {{"nota", ""}, {"quando", 5}}}};
  ist.nellaRaccolta = {"main", "unito"};
  ist.stato.falliti = {{"rotto", {2, {"unito", {"b"}}}}, {"ridichiarato", {3, {"", {}}}}};
  ist.stato.verifica = Verifica{"make", "riuscita", 4, ""};
  ist.stato.cicatrici = {{"b", 1, 2, {"rotto", "unito"}}};
  ist.impostazioni.riservati = {"make"};
  ist.impostazioni.budget = 10;
  ist.spesaOggi = 3;
  ist.semaforo = Lanterna{"libero", "make", 5, 42};
  ist.prenotazioni = {{"libero", {"Docs/"}, 6}};

  auto voce = Decisioni::voceSenzaPrevisti(ist);
  // The clean main worktree on the trunk is no agent.
  ASSERT_EQ(voce.sessioni.size(), 4u);
  EXPECT_EQ(voce.sessioni[0].stato, StatoSessione::unito);
  EXPECT_EQ(voce.sessioni[1].stato, StatoSessione::daSistemare);
  EXPECT_EQ(voce.sessioni[1].scontro, (Scontro{"unito", {"b"}}));
  // A failure of an earlier declaration does not hold back the new one.
  EXPECT_EQ(voce.sessioni[2].stato, StatoSessione::inCoda);
  EXPECT_EQ(voce.coda, std::vector<std::string>{"ridichiarato"});
  EXPECT_EQ(voce.raccolta, std::vector<std::string>{"unito"});
  EXPECT_EQ(voce.riservati, std::vector<std::string>{"make"});
  EXPECT_EQ(voce.budget, 10);
  EXPECT_EQ(voce.spesaOggi, 3);
  EXPECT_EQ(voce.semaforo, ist.semaforo);
  EXPECT_EQ(voce.prenotazioni, ist.prenotazioni);
  EXPECT_EQ(voce.verifica, ist.stato.verifica);
  EXPECT_EQ(voce.cicatrici, ist.stato.cicatrici);

  // The main worktree with uncommitted changes is an agent at work.
  ist.raccolto.sessioni[0].sporchi = {"x"};
  EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.size(), 5u);

  auto d = Decisioni::decidi(ist);
  EXPECT_EQ(d.daUnire, std::vector<std::string>{"ridichiarato"});
  EXPECT_FALSE(d.previsti);  // nothing to remember that is not remembered already
}

TEST(Decisioni, LaDecisioneRicordaSoloPrevisioniNuove) {
  IstantaneaProgetto ist;
  ist.radice = "/p";
  ist.raccolto.tronco = "main";
  ist.raccolto.sessioni = {sessione("a", StatoSessione::lavora, {"x"}, "t1"),
                           sessione("b", StatoSessione::lavora, {"x"}, "t2")};
  ist.conflitti = {{"t1 t2", std::vector<std::string>{"x"}}};
  auto d = Decisioni::decidi(ist);
  ASSERT_EQ(d.voce.previsti.size(), 1u);
  ASSERT_TRUE(d.previsti);
  ist.stato.previsti = *d.previsti;
  ist.conflitti.clear();
  d = Decisioni::decidi(ist);
  EXPECT_EQ(d.voce.previsti.size(), 1u);
  EXPECT_FALSE(d.previsti);
}

TEST(Decisioni, HookSecondoLImpostazione) {
  struct Caso {
    bool voluti, installati;
    AzioneHook atteso;
  };
  const std::vector<Caso> casi = {
      {true, false, AzioneHook::installa},
      {true, true, AzioneHook::niente},  // installed hooks are not rewritten on every pass
      {false, true, AzioneHook::togli},
      {false, false, AzioneHook::niente},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(std::to_string(c.voluti) + std::to_string(c.installati));
    EXPECT_EQ(Decisioni::hook(c.voluti, c.installati), c.atteso);
  }
}

TEST(Decisioni, DopoUnUnione) {
  Unione::Esito unito;
  unito.unito = true;
  unito.verifica = Verifica{"make", "riuscita", 9, ""};
  Unione::Esito scontro;
  scontro.scontro = Scontro{"altro", {"f"}};
  Unione::Esito verifica;
  verifica.scontro = Scontro{"", {}};
  verifica.verifica = Verifica{"make", "fallita", 9, "rotto"};
  Unione::Esito errore;
  errore.errore = "git non va";

  struct Caso {
    const Unione::Esito* esito;
    std::string annuncio;
  };
  const std::vector<Caso> casi = {
      {&unito, "Drumo: r è nella raccolta di p."},
      {&scontro, "Drumo: r si scontra con altro: resta fuori dalla raccolta."},
      {&verifica, "Drumo: r non supera la verifica: l'unione è annullata."},
      {&errore, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.annuncio);
    EXPECT_EQ(Decisioni::annuncioUnione("r", "p", *c.esito), c.annuncio);
  }

  StatoProgetto s;
  Decisioni::registraUnione(s, "r", 5, scontro, 7);
  EXPECT_EQ(s.falliti.at("r"), (Fallito{5, {"altro", {"f"}}}));
  ASSERT_EQ(s.cicatrici.size(), 1u);
  EXPECT_EQ(s.cicatrici[0].volte, 1);
  Decisioni::registraUnione(s, "r", 6, verifica, 8);
  EXPECT_EQ(s.falliti.at("r").dichiarato, 6);
  EXPECT_EQ(s.verifica->esito, "fallita");
  EXPECT_EQ(s.cicatrici[0].volte, 1);  // a failed verification scars no file
  Decisioni::registraUnione(s, "r", 6, unito, 9);
  EXPECT_FALSE(s.falliti.contains("r"));
  EXPECT_EQ(s.verifica->esito, "riuscita");
}

}  // namespace
