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
  ist.coperti = {"unito"};
  ist.punte = {{"unito", "t1"}, {"rotto", "t2"}, {"ridichiarato", "t3"}};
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

  // The main worktree with uncommitted changes is an agent at work; the
  // rules file the panel saves there alone is the person's, not an agent's.
  ist.raccolto.sessioni[0].sporchi = {"drumo.toml"};
  EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.size(), 4u);
  ist.raccolto.sessioni[0].sporchi = {"drumo.toml", "x"};
  EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.size(), 5u);
  ist.raccolto.sessioni[0].sporchi = {"x"};
  EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.size(), 5u);

  // Unsaved edits, however old, are an agent at work; a stopped one without them stays stopped.
  ist.raccolto.sessioni[4].stato = StatoSessione::fermo;
  ist.raccolto.sessioni[4].sporchi = {"d"};
  EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.back().stato, StatoSessione::lavora);
  ist.raccolto.sessioni[4].sporchi = {};
  EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.back().stato, StatoSessione::fermo);

  auto d = Decisioni::decidi(ist);
  EXPECT_EQ(d.daUnire, (std::vector<Decisioni::DaUnire>{{"ridichiarato", 5, "t3"}}));
  EXPECT_FALSE(d.previsti);  // nothing to remember that is not remembered already
}

TEST(Decisioni, ChiAspettaLaPersona) {
  ProgettoRegistro voce;
  voce.sessioni = {sessione("a", StatoSessione::lavora, {}, "t1"), sessione("b", StatoSessione::fermo, {}, "t2"),
                   sessione("c", StatoSessione::lavora, {}, "t3", "/w/a/c"),
                   sessione("d", StatoSessione::lavora, {}, "t4"), sessione("e", StatoSessione::lavora, {}, "t5")};
  for (auto& s : voce.sessioni) s.radice = s.cartella;
  voce.sessioni[3].remoto = "ufficio";
  const Json attese = {
      // Named by the worktree the guard knew it by.
      {"s1", {{"cwd", "/w/b/src"}, {"radice", "/w/b"}, {"perche", "permesso"}, {"quando", 100}}},
      // No worktree named: the deepest folder that holds it (a worktree inside another).
      {"s2", {{"cwd", "/w/a/c/x"}, {"radice", ""}, {"perche", "turno"}, {"quando", 100}}},
      // A teammate's session with the same path is not this machine's.
      {"s3", {{"cwd", "/w/d"}, {"radice", ""}, {"perche", "turno"}, {"quando", 100}}},
      // Its files changed after the wait began: it went on.
      {"s4", {{"cwd", "/w/e"}, {"radice", "/w/e"}, {"perche", "domanda"}, {"quando", 100}}},
      // Only a folder that begins like a session's.
      {"s5", {{"cwd", "/w/ab"}, {"radice", ""}, {"perche", "turno"}, {"quando", 100}}},
      // Written by some other hook: members of the wrong type count as absent.
      {"s6", {{"cwd", 3}, {"radice", Json::array()}, {"quando", "ieri"}}},
      {"s7", "nulla"},
  };
  Decisioni::segnaAttese(voce, attese, {{"/w/e", 102}, {"/w/b", 100.5}});
  std::vector<std::optional<std::string>> aspetta;
  for (const auto& s : voce.sessioni) aspetta.push_back(s.aspetta);
  EXPECT_EQ(aspetta, (std::vector<std::optional<std::string>>{std::nullopt, "chiede un permesso", "ha finito il turno",
                                                              std::nullopt, std::nullopt}));
  EXPECT_EQ(Decisioni::perche("domanda"), "ti fa una domanda");
  EXPECT_EQ(Decisioni::perche("inattivo"), "aspetta sul prompt");
  EXPECT_EQ(Decisioni::perche(""), "aspetta sul prompt");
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

namespace {

TEST(Decisioni, TestaAlMomentoDellaDichiarazione) {
  const std::string reflog =
      "c3 refs/heads/w1@{300}\n"
      "c2 refs/heads/w1@{200}\n"
      "rotta\n"
      "cx refs/heads/w1@{nonnumero}\n"
      "c1 refs/heads/w1@{100}\n";
  struct Caso {
    double quando;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {350, "c3"},    // after every entry: the newest
      {250.5, "c2"},  // a commit after the declaration is not covered
      {200.9, "c2"},  // the reflog keeps whole seconds: the declaration's own second counts as before it
      {100, "c1"},
      {50, ""},  // older than the whole reflog
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.quando);
    EXPECT_EQ(Decisioni::testaAl(reflog, c.quando), c.atteso);
  }
  EXPECT_EQ(Raccoglitore::punteDa("aaa main\nbbb drumo/raccolta\nrotta\n\nccc agente/uno\n"),
            (std::map<std::string, std::string>{{"main", "aaa"}, {"drumo/raccolta", "bbb"}, {"agente/uno", "ccc"}}));
}

TEST(Decisioni, CosaCopreOgniDichiarazione) {
  IstantaneaProgetto ist;
  ist.pronti = {{"ricordata", {{"quando", 1}}},
                {"ridichiarata", {{"quando", 9}}},
                {"dal diario", {{"quando", 3}}},
                {"senza diario", {{"quando", 4}}},
                {"sparita", {{"quando", 5}}},
                {"con la testa", {{"quando", 6}, {"testa", "t1"}}}};
  ist.stato.dichiarati = {{"ricordata", {1, "r1"}}, {"ridichiarata", {2, "vecchia"}}, {"ritirata", {1, "x"}}};
  ist.alDichiarare = {{"dal diario", {3, "d1"}}, {"ridichiarata", {9, "n1"}}, {"senza diario", {4, ""}}};
  ist.punte = {{"ricordata", "r2"}, {"dal diario", "d2"}, {"senza diario", "s2"}, {"ridichiarata", "n2"}};
  auto d = Decisioni::dichiarazioni(ist);
  EXPECT_EQ(d, (std::map<std::string, Dichiarazione>{
                   {"ricordata", {1, "r1"}},     // what the application saw stays, whatever the tip now
                   {"ridichiarata", {9, "n1"}},  // a new moment is a new declaration
                   {"dal diario", {3, "d1"}},
                   {"senza diario", {4, "s2"}},  // no reflog: the tip
                   {"sparita", {5, ""}},         // no branch at all
                   {"con la testa", {6, "t1"}},  // named by the declaration itself, no reflog
               }));
  auto decisione = Decisioni::decidi(ist);
  ASSERT_TRUE(decisione.dichiarati);
  EXPECT_EQ(*decisione.dichiarati, d);  // the withdrawn one is forgotten
  std::vector<std::string> nuove;
  for (const auto& [tipo, campi] : decisione.eventi) nuove.push_back(campi.value("ramo", ""));
  EXPECT_EQ(nuove, (std::vector<std::string>{"con la testa", "dal diario", "ridichiarata", "senza diario", "sparita"}));
}

// A notification shown is not shown again for ten minutes; the journal's
// silenced repeats do not stretch the silence.
TEST(Decisioni, UnAvvisoDettoDiRecenteSiTace) {
  const std::vector<Json> eventi = {
      {{"quando", 100}, {"tipo", "avviso"}, {"chiave", "urto|a"}},
      {{"quando", 500}, {"tipo", "avviso"}, {"chiave", "urto|a"}, {"ripetuto", true}},
      {{"quando", 300}, {"tipo", "avviso"}, {"chiave", "urto|b"}},
      {{"quando", 400}, {"tipo", "unione"}, {"chiave", "urto|c"}},  // not a notification
      {{"quando", "rotto"}, {"tipo", "avviso"}, {"chiave", "urto|d"}},
  };
  const auto detti = Decisioni::avvisiDetti(eventi);
  EXPECT_EQ(detti, (std::map<std::string, double>{{"urto|a", 100}, {"urto|b", 300}}));
  struct Caso {
    const char* chiave;
    double ora;
    bool ripetuto;
  } casi[] = {
      {"urto|a", 699, true},   // within ten minutes of its showing
      {"urto|a", 700, false},  // ten minutes on, whatever was silenced meanwhile
      {"urto|b", 899, true},
      {"urto|c", 401, false},  // never shown
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.chiave) + " " + std::to_string(c.ora));
    EXPECT_EQ(Decisioni::ripetuto(detti, c.chiave, c.ora), c.ripetuto);
  }
}

// The journal's line of a declaration seen for the first time: its note as
// the ready store has it, whatever shape a damaged entry has.
TEST(Decisioni, LaDichiarazioneNuovaNelDiario) {
  IstantaneaProgetto ist;
  ist.pronti = {{"con nota", {{"quando", 1}, {"nota", "fatto"}}},
                {"nota non testo", {{"quando", 2}, {"nota", 7}}},
                {"rotta", 5}};  // an entry that is no object once stopped the whole pass
  ist.punte = {{"con nota", "c1"}, {"nota non testo", "n1"}};
  const auto decisione = Decisioni::decidi(ist);
  EXPECT_EQ(decisione.eventi, (std::vector<std::pair<std::string, Json>>{
                                  {"dichiarazione", {{"ramo", "con nota"}, {"nota", "fatto"}, {"testa", "c1"}}},
                                  {"dichiarazione", {{"ramo", "nota non testo"}, {"nota", ""}, {"testa", "n1"}}},
                                  {"dichiarazione", {{"ramo", "rotta"}, {"nota", ""}, {"testa", ""}}},
                              }));
}

// The faults the pass says once, each under a key of its own: the rules it
// cannot use, and a teammate's branch named like a local one.
TEST(Decisioni, CosaDireUnaVolta) {
  IstantaneaProgetto ist;
  ist.radice = "/p";
  ist.ora = 100;
  ist.raccolto = ProgettoRegistro{"p", "main", true, {sessione("agente-1", StatoSessione::lavora, {"a.c"}, "t1")},
                                  {}, {}, {}};
  ist.regoleScartate = {"budget", "verifica"};
  EXPECT_EQ(Decisioni::decidi(ist).daDire,
            (std::vector<std::pair<std::string, std::string>>{
                {"regole|/p|budget, verifica",
                 "nelle regole di /p/drumo.toml non posso usare budget, verifica: valgono le impostazioni di DrumoApp."}}));

  ist.regoleScartate.clear();
  ist.impostazioni.guardia = ist.impostazioni.squadra = true;
  ist.macchina = "ufficio";
  ist.compagni = {Squadra::Documento{"casa", 90, {{"agente-1", StatoSessione::lavora, {"a.c"}, "", 1, "t2"}}, {}}};
  EXPECT_EQ(Decisioni::decidi(ist).daDire,
            (std::vector<std::pair<std::string, std::string>>{
                {"squadra-doppio|/p|casa|agente-1",
                 "p: il ramo agente-1 c'è anche su casa: qui conta quello di chi l'ha visto prima. Date ai rami "
                 "nomi diversi."}}));
}

TEST(Decisioni, ICommitDopoLaDichiarazioneSonoLavoro) {
  IstantaneaProgetto ist;
  ist.radice = "/p";
  ist.raccolto.tronco = "main";
  Sessione unita = sessione("unita", StatoSessione::pronto, {"a"}, "dopo");
  Sessione ferma = sessione("ferma", StatoSessione::pronto, {"b"}, "dopo");
  ferma.eta = 25;
  ist.raccolto.sessioni = {
      unita,
      ferma,
      sessione("in coda", StatoSessione::pronto, {"a"}, "dopo"),
      sessione("pari", StatoSessione::pronto, {"c"}, "dich"),
      sessione("rotta", StatoSessione::pronto, {"d"}, "dopo"),
  };
  ist.pronti = {{"unita", {{"quando", 1}}},
                {"ferma", {{"quando", 2}}},
                {"in coda", {{"quando", 3}}},
                {"pari", {{"quando", 4}}},
                {"rotta", {{"quando", 5}}}};
  for (const auto& [ramo, q] : std::vector<std::pair<std::string, double>>{
           {"unita", 1}, {"ferma", 2}, {"in coda", 3}, {"pari", 4}, {"rotta", 5}})
    ist.stato.dichiarati[ramo] = {q, "dich"};
  ist.stato.falliti["rotta"] = {5, {"", {}}};
  ist.coperti = {"unita", "ferma", "pari"};
  auto voce = Decisioni::voceSenzaPrevisti(ist);
  std::vector<StatoSessione> stati;
  for (const auto& s : voce.sessioni) stati.push_back(s.stato);
  EXPECT_EQ(stati, (std::vector<StatoSessione>{StatoSessione::lavora, StatoSessione::fermo, StatoSessione::lavora,
                                               StatoSessione::unito, StatoSessione::daSistemare}));
  // The declared work stays in the collection; the queue still holds the declared head.
  EXPECT_EQ(voce.raccolta, (std::vector<std::string>{"unita", "ferma", "pari"}));
  EXPECT_EQ(voce.coda, std::vector<std::string>{"in coda"});
  // At work again, the branches count for overlaps.
  ASSERT_EQ(voce.sovrapposizioni.size(), 1u);
  EXPECT_EQ(voce.sovrapposizioni[0].file, "a");
  auto d = Decisioni::decidi(ist);
  EXPECT_EQ(d.daUnire, (std::vector<Decisioni::DaUnire>{{"in coda", 3, "dich"}}));
}

TEST(Decisioni, IlTroncoEntraNellaRaccolta) {
  struct Caso {
    const char* nome;
    bool avanti;
    std::optional<TroncoFermo> fermo;
    bool tronco, riunito;
  };
  const std::vector<Caso> casi = {
      {"the trunk moved", true, std::nullopt, true, false},
      {"nothing new", false, std::nullopt, false, false},
      // A clash on these very tips is not tried again, nor said again.
      {"same tips after a clash", true, TroncoFermo{"t", "r", {"main", {"f"}}}, false, false},
      {"the trunk moved after a clash", true, TroncoFermo{"t0", "r", {"main", {"f"}}}, true, false},
      {"the collection moved after a clash", true, TroncoFermo{"t", "r0", {"main", {"f"}}}, true, false},
      // Resolved by hand: the clash is forgotten.
      {"resolved", false, TroncoFermo{"t", "r", {"main", {"f"}}}, false, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    IstantaneaProgetto ist;
    ist.raccolto.tronco = "main";
    ist.punte = {{"main", "t"}, {Nomi::ramoRaccolta, "r"}};
    ist.troncoAvanti = c.avanti;
    ist.stato.tronco = c.fermo;
    auto d = Decisioni::decidi(ist);
    EXPECT_EQ(d.tronco, c.tronco);
    EXPECT_EQ(d.troncoRiunito, c.riunito);
    EXPECT_EQ(d.puntaTronco, "t");
    EXPECT_EQ(d.puntaRaccolta, "r");
  }

  Unione::Esito scontro;
  scontro.scontro = Scontro{"main", {"a.txt", "b.txt"}};
  StatoProgetto s;
  Decisioni::registraTronco(s, "main", "t", "r", scontro, 7);
  EXPECT_EQ(s.tronco, (TroncoFermo{"t", "r", {"main", {"a.txt", "b.txt"}}}));
  EXPECT_EQ(s.cicatrici.size(), 2u);
  EXPECT_EQ(Decisioni::annuncioTronco("main", "p", scontro),
            "Drumo: la raccolta di p si scontra con main su: a.txt, b.txt. Resta com'era finché non unisci a mano "
            "drumo/raccolta in main.");
  Unione::Esito verifica;
  verifica.scontro = Scontro{"", {}};
  verifica.verifica = Verifica{"make", "fallita", 7, "rotto"};
  Decisioni::registraTronco(s, "main", "t", "r2", verifica, 7);
  EXPECT_EQ(s.tronco, (TroncoFermo{"t", "r2", {"main", {}}}));
  EXPECT_EQ(s.cicatrici.size(), 2u);  // no file conflicted
  EXPECT_EQ(s.verifica->esito, "fallita");
  EXPECT_EQ(Decisioni::annuncioTronco("main", "p", verifica),
            "Drumo: la raccolta di p con main non supera la verifica: resta com'era.");
  Unione::Esito unito;
  unito.unito = true;
  Decisioni::registraTronco(s, "main", "t2", "r", unito, 8);
  EXPECT_FALSE(s.tronco);
  EXPECT_EQ(Decisioni::annuncioTronco("main", "p", unito), "Drumo: main è nella raccolta di p.");
}

}  // namespace

namespace {

TEST(Decisioni, GliEventiDiUnUnione) {
  Unione::Esito unito;
  unito.unito = true;
  unito.verifica = Verifica{"make", "riuscita", 9, "ok"};
  unito.durata = 2.5;
  Unione::Esito scontro;
  scontro.scontro = Scontro{"w0", {"f"}};
  Unione::Esito verifica;
  verifica.scontro = Scontro{"", {}};
  verifica.verifica = Verifica{"make", "fallita", 9, "rotto"};
  struct Caso {
    const char* nome;
    const Unione::Esito* esito;
    bool tronco;
    std::vector<std::string> tipi;
  };
  const std::vector<Caso> casi = {
      {"merged and verified", &unito, false, {"verifica", "unione"}},
      {"the trunk merged and verified", &unito, true, {"verifica", "tronco"}},
      {"a conflict", &scontro, false, {"scontro"}},
      {"a failed verification is no conflict", &verifica, false, {"verifica"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::vector<std::string> tipi;
    for (const auto& [tipo, _] : Decisioni::eventiUnione("w1", "abc", *c.esito, c.tronco)) tipi.push_back(tipo);
    EXPECT_EQ(tipi, c.tipi);
  }
  auto e = Decisioni::eventiUnione("w1", "abc", unito, false);
  EXPECT_EQ(e[0].second, (Json{{"ramo", "w1"}, {"comando", "make"}, {"esito", "riuscita"}, {"durata", 2.5},
                               {"uscita", "ok"}}));
  EXPECT_EQ(e[1].second, (Json{{"ramo", "w1"}, {"testa", "abc"}}));
  // A clash of the trunk is with the trunk.
  Unione::Esito delTronco;
  delTronco.scontro = Scontro{"main", {"f"}};
  EXPECT_EQ(Decisioni::eventiUnione("main", "t", delTronco, true)[0].second,
            (Json{{"ramo", "main"}, {"con", "main"}, {"file", {"f"}}}));
}

TEST(Decisioni, AvvisiProgettoPerProgetto) {
  ProgettoRegistro a;
  a.nome = "a";
  a.raccolta = {"w1"};
  ProgettoRegistro b = a;
  b.nome = "b";
  b.budget = 1;
  b.spesaOggi = 2;
  const Registro prima{100, {{"/a", a}}};
  const Registro dopo{200, {{"/a", a}, {"/b", b}, {"/c", b}}};
  auto r = Decisioni::avvisiPerProgetto(prima, dopo);
  std::vector<Avviso> soli;
  for (const auto& [progetto, avviso] : r) {
    soli.push_back(avviso);
    EXPECT_NE(avviso.chiave.find("|" + progetto + "|"), std::string::npos) << avviso.chiave;
  }
  EXPECT_EQ(soli, avvisi(prima, dopo));
  EXPECT_EQ(r.size(), 4u);
}

}  // namespace
