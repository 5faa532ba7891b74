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

}  // namespace
