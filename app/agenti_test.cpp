#include "app/agenti.h"

#include <gtest/gtest.h>

namespace {

using namespace Agenti;

// The good facts with one change: each case of a table says only what differs.
template <class Fatti, class Cambia>
Fatti con(const Fatti& buono, Cambia cambia) {
  Fatti f = buono;
  cambia(f);
  return f;
}

TEST(Agenti, CartellaAccantoAlWorktreePrincipale) {
  struct Caso {
    std::string radice, nome, atteso;
  };
  const std::vector<Caso> casi = {
      {"/lavoro/negozio", "uno", "/lavoro/negozio-uno"},
      // Slashes of a branch name never make a folder inside another.
      {"/lavoro/negozio", "fix/cassa/totale", "/lavoro/negozio-fix-cassa-totale"},
      {"/lavoro/negozio/", "uno", "/lavoro/negozio-uno"},  // a trailing slash is not a folder name
      {"/negozio", "uno", "/negozio-uno"},                 // a project at the root has no parent but /
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.radice + " " + c.nome);
    EXPECT_EQ(cartellaAgente(c.radice, c.nome), c.atteso);
  }
  EXPECT_EQ(nomeCartella("/lavoro/negozio", "a/b"), "negozio-a-b");
}

TEST(Agenti, RifiutiDiUnNuovoAgente) {
  const FattiNuovo buono{"uno", true, "main", Partenza::tronco, false, "/p-uno", false, true};
  struct Caso {
    FattiNuovo fatti;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {buono, std::nullopt},
      {con(buono, [](auto& f) { f.nome = "a b"; f.nomeValido = false; }),
       "Drumo: git non accetta \"a b\" come nome di ramo."},
      {con(buono, [](auto& f) { f.nome = "main"; f.ramoEsiste = true; }),
       "Drumo: main è il tronco: ogni agente lavora su un ramo suo."},
      {con(buono, [](auto& f) { f.nome = "drumo/raccolta"; f.ramoEsiste = true; }),
       "Drumo: drumo/raccolta è la raccolta, che tiene Drumo: scegli un altro nome."},
      // Branch and folder both there: the branch is named, the folder follows from it.
      {con(buono, [](auto& f) { f.ramoEsiste = true; f.cartellaEsiste = true; }),
       "Drumo: il ramo uno c'è già: scegli un altro nome, o congedalo prima con DrumoApp congeda uno."},
      {con(buono, [](auto& f) { f.cartellaEsiste = true; }), "Drumo: /p-uno c'è già: scegli un altro nome."},
      {con(buono, [](auto& f) { f.partenzaEsiste = false; }),
       "Drumo: il tronco main non ha ancora un commit: fanne uno, poi rilancia."},
      {con(buono, [](auto& f) { f.da = Partenza::raccolta; f.partenzaEsiste = false; }),
       "Drumo: non c'è ancora una raccolta da cui partire: parti dal tronco con --da tronco."},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.fatti.nome);
    EXPECT_EQ(rifiutoNuovo(c.fatti), c.atteso);
  }
}

TEST(Agenti, RifiutiDelCongedo) {
  FattiCongedo buono;
  buono.nome = "uno";
  buono.tronco = "main";
  buono.protetti = {"rilascio"};
  buono.ramoEsiste = true;
  buono.worktree = "/p-uno";
  buono.commitSoloSuoi = 0;
  const std::string sporco = "Drumo: il worktree di uno (/p-uno) ha 2 file non salvati: fai commit, o congedalo con "
                             "--forza e li perdi.";
  struct Caso {
    FattiCongedo fatti;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {buono, std::nullopt},
      // Never, not even forced: the trunk, the collection, a protected branch, the main worktree.
      {con(buono, [](auto& f) { f.nome = "main"; f.forza = true; }), "Drumo: main è il tronco: non lo congedo mai."},
      {con(buono, [](auto& f) { f.nome = "drumo/raccolta"; f.forza = true; }),
       "Drumo: drumo/raccolta è la raccolta: non la congedo mai."},
      {con(buono, [](auto& f) { f.nome = "rilascio"; f.forza = true; }),
       "Drumo: rilascio è tra i rami protetti: non lo congedo mai."},
      {con(buono, [](auto& f) { f.nelPrincipale = true; f.forza = true; }),
       "Drumo: uno è nel worktree principale, che non tolgo: lì passa a un altro ramo, poi rilancia."},
      {con(buono, [](auto& f) { f.ramoEsiste = false; }), "Drumo: in questo progetto non c'è un ramo uno."},
      {con(buono, [](auto& f) { f.sporchi = 2; f.commitSoloSuoi = 3; }), sporco},
      {con(buono, [](auto& f) { f.sporchi = 1; }),
       "Drumo: il worktree di uno (/p-uno) ha 1 file non salvato: fai commit, o congedalo con --forza e li perdi."},
      {con(buono, [](auto& f) { f.commitSoloSuoi = 3; }),
       "Drumo: uno ha 3 commit che non sono né in main né nella raccolta: dichiaralo pronto e consegna, o congedalo "
       "con --forza e li perdi."},
      {con(buono, [](auto& f) { f.commitSoloSuoi = std::nullopt; }),
       "Drumo: non riesco a sapere se uno ha lavoro non consegnato: congedalo con --forza se ne sei sicuro."},
      // Forced, unsaved files and undelivered commits no longer hold it back.
      {con(buono, [](auto& f) { f.sporchi = 2; f.commitSoloSuoi = 3; f.forza = true; }), std::nullopt},
      // A branch without a worktree is retired too.
      {con(buono, [](auto& f) { f.worktree = ""; }), std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.fatti.nome + " " + std::to_string(c.fatti.sporchi));
    EXPECT_EQ(rifiutoCongedo(c.fatti), c.atteso);
  }
}

TEST(Agenti, QualiAgentiHannoFinito) {
  const FattiFinito buono{"uno", "main", {"rilascio"}, true, true, false};
  struct Caso {
    FattiFinito fatti;
    bool atteso;
  };
  const std::vector<Caso> casi = {
      {buono, true},
      {con(buono, [](auto& f) { f.nelTronco = false; }), false},  // work not yet delivered
      {con(buono, [](auto& f) { f.pulito = false; }), false},     // unsaved files would be lost
      // Just created: its branch is in the trunk only because it has no commit yet.
      {con(buono, [](auto& f) { f.maiMosso = true; }), false},
      {con(buono, [](auto& f) { f.ramo = "rilascio"; }), false},
      {con(buono, [](auto& f) { f.ramo = "main"; }), false},
      {con(buono, [](auto& f) { f.ramo = "drumo/raccolta"; }), false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.fatti.ramo);
    EXPECT_EQ(finito(c.fatti), c.atteso);
  }
  EXPECT_EQ(quantiDaPulire({}), "Drumo: DrumoApp pulisci non congederebbe nessun agente.");
  EXPECT_EQ(quantiDaPulire({"uno"}), "Drumo: DrumoApp pulisci congederebbe 1 agente: uno.");
  EXPECT_EQ(quantiDaPulire({"uno", "due"}), "Drumo: DrumoApp pulisci congederebbe 2 agenti: uno, due.");
}

}  // namespace
