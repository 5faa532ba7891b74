// Whole-file plumbing against real files and a real repository.
#include "core/sistema/file.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

TEST(File, CartellaGitDiUnWorktree) {
  Supporto::Repo repo;
  std::string wt = repo.worktree("agente-1");
  EXPECT_EQ(Sistema::cartellaGit(repo.radice()), repo.radice() + "/.git");
  EXPECT_NE(Sistema::cartellaGit(wt).find("/.git/worktrees/"), std::string::npos);
}

// flock belongs to the open file, so a second Blocco in the same process
// meets the first as another process would.
TEST(Blocco, SenzaAttesaCedeAChiLoTiene) {
  Supporto::CartellaTemporanea cartella;
  const std::string lock = cartella / "x.lock";
  {
    Sistema::Blocco primo(lock);
    ASSERT_TRUE(primo.preso());
    EXPECT_FALSE(primo.occupato());
    Sistema::Blocco secondo(lock, Sistema::Blocco::Attesa::mai);
    EXPECT_FALSE(secondo.preso());
    EXPECT_TRUE(secondo.occupato());
    // Only the holder writes: the refused one must not wipe the holder's pid.
    EXPECT_TRUE(primo.scrivi("tanto testo di prima\n"));
    EXPECT_TRUE(primo.scrivi("42\n"));
    EXPECT_FALSE(secondo.scrivi("7\n"));
    EXPECT_EQ(Supporto::leggi(lock), "42\n");
  }
  // The first one gone, the lock is free again.
  Sistema::Blocco terzo(lock, Sistema::Blocco::Attesa::mai);
  EXPECT_TRUE(terzo.preso());
  EXPECT_FALSE(terzo.occupato());
}

// A lock file that cannot be made is no other holder: callers carry on.
TEST(Blocco, FileImpossibileNonEOccupato) {
  Supporto::CartellaTemporanea cartella;
  Sistema::Blocco b(cartella / "manca/x.lock", Sistema::Blocco::Attesa::mai);
  EXPECT_FALSE(b.preso());
  EXPECT_FALSE(b.occupato());
}

}  // namespace
