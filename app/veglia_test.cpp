#include "app/veglia.h"

#include "app/worktree.h"
#include "core/sistema/file.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>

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

// The listings of the worktrees past their limit read on every pass.
constexpr double ogniPasso = std::numeric_limits<double>::infinity();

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

// A worktree past the limit at the first look gives its watches back and is
// compared by its listing: a pass asks git about it only when it changed.
TEST(Veglia, UnWorktreeTroppoGrandeSiConfrontaAllaPrimaOcchiata) {
  Repo r;
  const std::string w = r.worktree("grande");
  for (int i = 0; i < 5; ++i) mkdir((w + "/c" + std::to_string(i)).c_str(), 0755);
  Veglia v(300, 3, ogniPasso);
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  EXPECT_EQ(v.ricadute(r.radice()), (std::vector<Veglia::Ricaduta>{{w, 0}}));
  EXPECT_TRUE(v.ricadute(r.radice()).empty());
  // Once read again (whatever changed while its watches were being added),
  // it is left alone until its files change; the small main one is watched.
  EXPECT_EQ(v.cambi(r.radice(), 1).worktree, std::set<std::string>{w});
  EXPECT_TRUE(v.cambi(r.radice(), 2).niente());
  attesaBreve();
  Supporto::scrivi(w + "/c3/nuovo.txt", "x");
  EXPECT_EQ(v.cambi(r.radice(), 3).worktree, std::set<std::string>{w});
  EXPECT_TRUE(v.cambi(r.radice(), 4).niente());
  // Once it is no longer a worktree of the project, it is forgotten.
  segui(v, r, {r.radice()}, 5);
  Supporto::scrivi(w + "/c3/nuovo.txt", "y");
  EXPECT_TRUE(v.cambi(r.radice(), 6).niente());
}

// A watcher past its limit: folders made after the first look count against
// the worktree's limit too (each one used to start a count of its own, so a
// build folder or a dependencies' folder made later took watches without
// end). At the limit the worktree goes over to the listing, once, and its
// changes are still seen.
TEST(Veglia, UnWorktreeOltreIlLimiteDopoLaPrimaOcchiata) {
  Repo r;
  const std::string w = r.worktree("cresce");
  Veglia v(300, 4, ogniPasso);
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  ASSERT_TRUE(v.cambi(r.radice(), 1).niente());
  const size_t prima = v.cartelleGuardate();
  // The worktree's own folder and three more are within the limit.
  for (const char* nome : {"/build", "/build/a", "/node_modules"}) {
    SCOPED_TRACE(nome);
    attesaBreve();
    mkdir((w + nome).c_str(), 0755);
    EXPECT_EQ(v.cambi(r.radice(), 2).worktree, std::set<std::string>{w});
    EXPECT_TRUE(v.ricadute(r.radice()).empty());
  }
  EXPECT_EQ(v.cartelleGuardate(), prima + 3);
  attesaBreve();
  mkdir((w + "/node_modules/x").c_str(), 0755);
  mkdir((w + "/node_modules/x/y").c_str(), 0755);
  EXPECT_EQ(v.cambi(r.radice(), 3).worktree, std::set<std::string>{w});
  EXPECT_EQ(v.ricadute(r.radice()), (std::vector<Veglia::Ricaduta>{{w, 0}}));
  // Its watches are given back, all of them.
  EXPECT_EQ(v.cartelleGuardate(), prima - 1);
  EXPECT_TRUE(v.cambi(r.radice(), 4).niente());

  struct Caso {
    const char* nome;
    std::function<void()> fai;
  };
  const std::vector<Caso> casi = {
      {"un file nuovo in fondo", [&] { Supporto::scrivi(w + "/node_modules/x/y/z.js", "z"); }},
      {"lo stesso file riscritto", [&] { Supporto::scrivi(w + "/node_modules/x/y/z.js", "zz"); }},
      {"un file in cima", [&] { Supporto::scrivi(w + "/leggimi.md", "l"); }},
      {"una cartella rinominata", [&] { rename((w + "/build/a").c_str(), (w + "/build/b").c_str()); }},
      {"una cartella tolta", [&] { rmdir((w + "/build/b").c_str()); }},
      {"git add", [&] { r.git("add leggimi.md", w); }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    attesaBreve();
    c.fai();
    EXPECT_EQ(v.cambi(r.radice(), 6).worktree, std::set<std::string>{w});
    EXPECT_TRUE(v.cambi(r.radice(), 6).niente());
  }
  // Said once: more folders, more passes, nothing more to say.
  mkdir((w + "/dist").c_str(), 0755);
  v.cambi(r.radice(), 7);
  EXPECT_TRUE(v.ricadute(r.radice()).empty());
  EXPECT_EQ(v.cartelleGuardate(), prima - 1);
}

// A large tree's listing takes long to read: each is read again only as often
// as the listings' share of a core allows, here a billionth, so not again
// for hours; a commit there is still seen at once, by its git folder's watch.
TEST(Veglia, GliElenchiSiRileggonoQuantoLaQuotaConcede) {
  Repo r;
  const std::string w = r.worktree("grande");
  for (int i = 0; i < 5; ++i) mkdir((w + "/c" + std::to_string(i)).c_str(), 0755);
  Veglia v(1e12, 3, 1e-9);
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  EXPECT_EQ(v.cambi(r.radice(), 1).worktree, std::set<std::string>{w});
  Supporto::scrivi(w + "/c1/nuovo.txt", "x");
  EXPECT_TRUE(v.cambi(r.radice(), 2).niente());
  EXPECT_EQ(v.cambi(r.radice(), 1e11).worktree, std::set<std::string>{w});
  EXPECT_TRUE(v.cambi(r.radice(), 1e11).niente());
  attesaBreve();
  r.git("add c1/nuovo.txt", w);
  r.git("commit -qm nuovo", w);
  const DaRileggere d = v.cambi(r.radice(), 1e11 + 1);
  EXPECT_TRUE(d.elenco);
  EXPECT_EQ(d.worktree, std::set<std::string>{w});
}

// The folders git ignores (dependencies, a build) are what makes a worktree
// large: they are left out of its listing, as git status leaves them out, so
// their files cost nothing to compare and wake no pass. Their rules are read
// again at the full check.
// Folders git ignores are never watched, whether there at the first look or
// made later: a worktree's dependencies do not take it past its limit, and
// nothing in them is reported, since git reports nothing of them.
TEST(Veglia, LeCartelleIgnorateNonSiGuardano) {
  Repo r;
  const std::string w = r.worktree("dipendenze");
  Supporto::scrivi(w + "/.gitignore", "node_modules/\nbuild/\n");
  for (int i = 0; i < 5; ++i) std::filesystem::create_directories(w + "/node_modules/p" + std::to_string(i));
  Veglia v(300, 3, ogniPasso);
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  EXPECT_TRUE(v.ricadute(r.radice()).empty());
  EXPECT_TRUE(v.cambi(r.radice(), 1).niente());
  const size_t prima = v.cartelleGuardate();
  attesaBreve();
  for (int i = 0; i < 5; ++i) std::filesystem::create_directories(w + "/build/o" + std::to_string(i));
  EXPECT_EQ(v.cambi(r.radice(), 2).worktree, std::set<std::string>{w});
  EXPECT_TRUE(v.ricadute(r.radice()).empty());
  EXPECT_EQ(v.cartelleGuardate(), prima);
  attesaBreve();
  Supporto::scrivi(w + "/node_modules/p1/index.js", "x");
  Supporto::scrivi(w + "/build/o2/a.o", "x");
  EXPECT_TRUE(v.cambi(r.radice(), 3).niente());
  // A folder git does not ignore is watched as ever.
  mkdir((w + "/src").c_str(), 0755);
  EXPECT_EQ(v.cambi(r.radice(), 4).worktree, std::set<std::string>{w});
  EXPECT_EQ(v.cartelleGuardate(), prima + 1);
  attesaBreve();
  Supporto::scrivi(w + "/src/a.js", "a");
  EXPECT_EQ(v.cambi(r.radice(), 5).worktree, std::set<std::string>{w});
}

TEST(Veglia, LeCartelleIgnorateNonSiConfrontano) {
  Repo r;
  const std::string w = r.worktree("dipendenze");
  Supporto::scrivi(w + "/.gitignore", "node_modules/\n");
  // Past the limit through the folders git does not ignore.
  for (int i = 0; i < 5; ++i) {
    std::filesystem::create_directories(w + "/node_modules/p" + std::to_string(i));
    std::filesystem::create_directories(w + "/src/p" + std::to_string(i));
  }
  Veglia v(300, 3, ogniPasso);
  v.cambi(r.radice(), 0);
  segui(v, r, {r.radice(), w}, 0);
  ASSERT_EQ(v.ricadute(r.radice()), (std::vector<Veglia::Ricaduta>{{w, 0}}));
  EXPECT_EQ(v.cambi(r.radice(), 1).worktree, std::set<std::string>{w});
  attesaBreve();
  Supporto::scrivi(w + "/node_modules/p1/index.js", "x");
  EXPECT_TRUE(v.cambi(r.radice(), 2).niente());
  Supporto::scrivi(w + "/a.js", "a");
  EXPECT_EQ(v.cambi(r.radice(), 3).worktree, std::set<std::string>{w});
  // The rules changed: from the full check on, the folder counts again.
  Supporto::scrivi(w + "/.gitignore", "");
  EXPECT_EQ(v.cambi(r.radice(), 4).worktree, std::set<std::string>{w});
  EXPECT_TRUE(v.cambi(r.radice(), 301).tutto);
  segui(v, r, {r.radice(), w}, 301);
  attesaBreve();
  Supporto::scrivi(w + "/node_modules/p1/index.js", "y");
  EXPECT_EQ(v.cambi(r.radice(), 302).worktree, std::set<std::string>{w});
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
