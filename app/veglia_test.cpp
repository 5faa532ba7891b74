#include "app/veglia.h"

#include "app/worktree.h"
#include "core/sistema/file.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using Supporto::Repo;

namespace {

// What the application passes on after reading a project: every worktree
// with its own git folder.
void segui(Veglia& v, const Repo& r, const std::vector<std::string>& worktree, double ora, bool completo = true) {
  std::vector<std::pair<std::string, std::string>> elenco;
  for (const auto& w : worktree) elenco.emplace_back(w, Sistema::cartellaGit(w));
  v.segui(r.radice(), r.radice() + "/.git", elenco, completo, ora);
}

// On the polling stand-in a change within the clock's grain could pass
// unseen; the kernel's events never need this.
void attesaBreve() { usleep(20000); }

}  // namespace

TEST(Veglia, PrimaVoltaTuttoPoiNiente) {
  Repo r;
  Veglia v;
  EXPECT_TRUE(v.cambi(r.radice(), 0).tutto);
  segui(v, r, {r.radice()}, 0);
  EXPECT_TRUE(v.cambi(r.radice(), 1).niente());
  // The full check comes back after its interval, whatever happened.
  EXPECT_TRUE(v.cambi(r.radice(), 301).tutto);
}

TEST(Veglia, OgniCambioDiceCosaRileggere) {
  Repo r;
  const std::string w = r.worktree("uno");
  const std::string altro = r.worktree("due");
  Veglia v;
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w, altro}, 0);
  ASSERT_TRUE(v.cambi(r.radice(), 1).niente());

  struct Caso {
    const char* nome;
    std::function<void()> fai;
    bool elenco;
    bool rami;
    std::set<std::string> worktree;
  };
  const std::vector<Caso> casi = {
      {"un file scritto nel worktree", [&] { Supporto::scrivi(w + "/nuovo.txt", "x"); }, false, false, {w}},
      {"un file in una sottocartella nuova",
       [&] {
         mkdir((w + "/src").c_str(), 0755);
         Supporto::scrivi(w + "/src/a.c", "x");
       },
       false, false, {w}},
      {"un file scritto nella sottocartella, ora guardata", [&] { Supporto::scrivi(w + "/src/a.c", "y"); }, false,
       false, {w}},
      {"git add", [&] { r.git("add nuovo.txt", w); }, true, false, {w}},
      {"un commit", [&] { r.git("commit -qm uno", w); }, true, true, {w}},
      {"un ramo spostato senza worktree", [&] { r.git("branch -f tre HEAD"); }, false, true, {}},
      {"un ramo nuovo con la barra", [&] { r.git("branch squadra/cinque"); }, false, true, {}},
      {"quel ramo spostato, nella cartella nuova", [&] { r.git("branch -f squadra/cinque tre"); }, false, true, {}},
      // A fetch moves remote-tracking refs only: the conflicts with a teammate's
      // branch are predicted from them.
      {"un ramo remoto aggiornato", [&] { r.git("update-ref refs/remotes/origin/tre HEAD"); }, false, true, {}},
      {"un commit sul tronco nel worktree principale", [&] { r.commit("t.txt", "t"); }, true, true, {r.radice()}},
      {"un worktree aggiunto", [&] { r.worktree("quattro"); }, true, true, {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    attesaBreve();
    c.fai();
    DaRileggere d = v.cambi(r.radice(), 2);
    EXPECT_FALSE(d.tutto);
    EXPECT_EQ(d.elenco, c.elenco);
    EXPECT_EQ(d.rami, c.rami);
    EXPECT_EQ(d.worktree, c.worktree);
    EXPECT_TRUE(v.cambi(r.radice(), 2).niente());
  }
}

TEST(Veglia, UnWorktreeTroppoGrandeSiGuardaAMano) {
  Repo r;
  const std::string w = r.worktree("grande");
  for (int i = 0; i < 5; ++i) mkdir((w + "/c" + std::to_string(i)).c_str(), 0755);
  Veglia v(300, 3);
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  // Its worktree is looked at on every pass; the small main one is not.
  EXPECT_EQ(v.cambi(r.radice(), 1).worktree, std::set<std::string>{w});
  EXPECT_EQ(v.cambi(r.radice(), 2).worktree, std::set<std::string>{w});
  // Once it is no longer a worktree of the project, it is forgotten.
  segui(v, r, {r.radice()}, 3);
  EXPECT_TRUE(v.cambi(r.radice(), 4).niente());
}

TEST(Veglia, UnWorktreeToltoNonSiGuardaPiu) {
  Repo r;
  const std::string w = r.worktree("via");
  Veglia v;
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  const size_t prima = v.cartelleGuardate();
  r.git("worktree remove --force " + Supporto::citato(w));
  EXPECT_TRUE(v.cambi(r.radice(), 1).elenco);
  segui(v, r, {r.radice()}, 1);
  EXPECT_LT(v.cartelleGuardate(), prima);
  v.lascia(r.radice());
  EXPECT_EQ(v.cartelleGuardate(), 0u);
}
