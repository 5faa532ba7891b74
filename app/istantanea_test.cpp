#include "app/istantanea.h"

#include "app/decisioni.h"
#include "app/veglia.h"
#include "app/worktree.h"
#include "core/dove.h"
#include "core/pronti.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

using Supporto::Repo;

namespace {

class Istantanee : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  Repo repo;
  void SetUp() override {
    setenv("DRUMO_HOME", casa.percorso().c_str(), 1);
    Dove::impostaBase(casa.percorso());
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }
  void TearDown() override { unsetenv("DRUMO_HOME"); }
};

}  // namespace

// A snapshot gathered again part by part, as the watch tells, holds the same
// entry as one gathered whole, and that entry is the collector's own.
TEST_F(Istantanee, APezziComeIntera) {
  const std::string radice = repo.radice();
  const std::string uno = repo.worktree("uno");
  const std::string due = repo.worktree("due");
  const std::string tre = repo.worktree("tre");
  repo.commit("a.txt", "a\n", uno);
  repo.commit("b.txt", "b\n", due);
  repo.commit("a.txt", "a di tre\n", tre);

  Veglia veglia;
  IstantaneaProgetto aPezzi;
  auto raccogli = [&](double ora) {
    DaRileggere cambi = veglia.cambi(radice, ora);
    Istantanea::raccogli(aPezzi, radice, ora, Parti::da(cambi), nullptr, [&](const std::vector<Worktree>& elenco) {
      std::vector<std::pair<std::string, std::string>> daGuardare;
      for (const auto& w : elenco)
        if (std::string git = Sistema::cartellaGit(w.percorso); !git.empty()) daGuardare.emplace_back(w.percorso, git);
      veglia.segui(radice, cartellaGitComune(radice), daGuardare, cambi.tutto, ora);
    });
    return cambi;
  };
  const double inizio = Sistema::adesso();
  ASSERT_TRUE(raccogli(inizio).tutto);

  struct Caso {
    const char* nome;
    std::function<void()> fai;
  };
  const std::vector<Caso> casi = {
      // Dirty files asked only of the worktree that changed.
      {"un file nuovo", [&] { Supporto::scrivi(uno + "/nuovo.txt", "n\n"); }},
      {"un file in una sottocartella nuova", [&] { Supporto::scrivi(due + "/src/x/y.c", "y\n"); }},
      {"git add", [&] { repo.git("add nuovo.txt", uno); }},
      // The branch's files and the head follow a commit.
      {"un commit", [&] { repo.git("commit -qm nuovo", uno); }},
      // A checked-out branch moved from elsewhere: head, files and dirty files of its worktree.
      {"un ramo spostato da fuori", [&] { repo.git("update-ref refs/heads/tre refs/heads/uno"); }},
      // The collection's own merges change what a branch that took it in calls its own.
      {"un'unione nella raccolta",
       [&] {
         repo.git("branch drumo/raccolta main");
         repo.git("checkout -q drumo/raccolta");
         repo.git("merge -q --no-ff --no-edit uno");
         repo.git("checkout -q main");
       }},
      {"un ramo che prende la raccolta", [&] { repo.git("merge -q --no-edit drumo/raccolta", due); }},
      // The trunk moved: every branch's files are asked again.
      {"un commit sul tronco", [&] { repo.commit("a.txt", "tronco\n"); }},
      {"un file sporco nel worktree principale", [&] { Supporto::scrivi(radice + "/p.txt", "p\n"); }},
      {"un worktree nuovo", [&] { repo.commit("c.txt", "c\n", repo.worktree("quattro")); }},
      {"un ramo cambiato nel worktree", [&] { repo.git("checkout -q -b cinque", due); }},
      {"un worktree staccato", [&] { repo.git("checkout -q --detach", tre); }},
      {"un commit da staccato", [&] { repo.commit("d.txt", "d\n", tre); }},
      {"un worktree tolto", [&] { repo.git("worktree remove --force " + Supporto::citato(due)); }},
      {"la cartella di un worktree cancellata a mano", [&] { std::filesystem::remove_all(uno); }},
      // A note turns a session ready: no git, the ready store is read on every pass.
      {"una dichiarazione", [&] { Pronti::dichiara(radice, "quattro", "fatto", Sistema::adesso()); }},
  };
  double ora = inizio;
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.fai();
    ora += 1;
    EXPECT_FALSE(raccogli(ora).tutto);
    IstantaneaProgetto intera = Istantanea::raccogli(radice, ora, nullptr);
    EXPECT_EQ(aPezzi.raccolto, intera.raccolto);
    EXPECT_EQ(Decisioni::decidi(aPezzi).voce, Decisioni::decidi(intera).voce);
    // The whole snapshot is what the collector gives for the same sessions.
    EXPECT_EQ(intera.raccolto, Raccoglitore::progetto(radice, Decisioni::viste(radice, intera.worktree, intera.attivita, ora),
                                                      Raccoglitore::prontiDi(intera.pronti)));
  }
}
