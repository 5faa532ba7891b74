#include "core/git.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>

namespace {

std::string senzaACapo(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// ---- Git::run --------------------------------------------------------------

TEST(GitEsegui, ErroriEACapo) {
  Supporto::Repo repo;
  const std::string testa = senzaACapo(repo.git("rev-parse HEAD"));

  auto r = Git::run(repo.radice(), {"rev-parse", "HEAD"}, 5);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, testa);

  // Without trimming the final line feed stays.
  r = Git::run(repo.radice(), {"rev-parse", "HEAD"}, 5, true, false);
  EXPECT_EQ(r.out, testa + "\n");

  // A failing git: its error text comes with the output by default...
  r = Git::run(repo.radice(), {"rev-parse", "--verify", "non-esiste"}, 5);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("fatal"), std::string::npos) << r.out;

  // ...and is dropped when standard error is not wanted.
  r = Git::run(repo.radice(), {"rev-parse", "--verify", "non-esiste"}, 5, false);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "");
}

TEST(GitEsegui, AmbienteDatoAGit) {
  Supporto::Repo repo;
  const std::vector<std::string> mostra = {
      "-c", "alias.mostra=!printf '%s:%s' \"$DRUMO_IO\" \"$GIT_OPTIONAL_LOCKS\"", "mostra"};
  // The runner's own two variables reach git...
  EXPECT_EQ(Git::run(repo.radice(), mostra, 5).out, "1:0");
  // ...and the caller's entries win over them.
  EXPECT_EQ(Git::run(repo.radice(), mostra, 5, true, true, {{"DRUMO_IO", "0"}}).out, "0:0");
}

TEST(GitEsegui, UscitaGrandeIntera) {
  Supporto::Repo repo;
  std::string grande;
  for (int i = 0; grande.size() < 1'000'000; ++i) grande += "riga " + std::to_string(i) + " è qui\n";
  repo.commit("grande.txt", grande);
  auto r = Git::run(repo.radice(), {"show", "HEAD:grande.txt"}, 10, true, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out.size(), grande.size());
  EXPECT_TRUE(r.out == grande);
}

TEST(GitEsegui, TestoNonValidoSostituito) {
  Supporto::Repo repo;
  auto r = Git::run(repo.radice(), {"-c", "alias.sporco=!printf 'a\\377b'", "sporco"}, 5);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "a\xEF\xBF\xBD" "b");
}

TEST(GitEsegui, AlLimiteUccideGitEIlSuoAlias) {
  Supporto::Repo repo;
  // The alias runs in a shell that git starts: killing git alone would leave
  // it holding the pipe for 30 seconds.
  auto inizio = std::chrono::steady_clock::now();
  auto r = Git::run(repo.radice(), {"-c", "alias.dorme=!sleep 30", "dorme"}, 1);
  double durata = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.timedOut);
  EXPECT_GE(durata, 0.95);
  EXPECT_LT(durata, 2.0);
}

TEST(GitEsegui, CartellaFuoriDaUnRepo) {
  Supporto::CartellaTemporanea fuori;
  auto r = Git::run(fuori.percorso(), {"rev-parse", "HEAD"}, 5, true, true,
                    {{"GIT_CEILING_DIRECTORIES", fuori.percorso()}});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.timedOut);
}

// ---- Git::testaSenzaGit against real git --------------------------------

class TestaSenzaGit : public ::testing::Test {
protected:
  Supporto::Repo repo;
  std::string testaSecondoGit(const std::string& cartella) {
    return senzaACapo(repo.git("rev-parse HEAD", cartella));
  }
};

TEST_F(TestaSenzaGit, WorktreePrincipaleConRefSciolto) {
  repo.commit("a.txt", "a\n");
  ASSERT_TRUE(Supporto::esiste(repo.radice() + "/.git/refs/heads/main"));
  EXPECT_EQ(Git::testaSenzaGit(repo.radice()), testaSecondoGit(repo.radice()));
}

TEST_F(TestaSenzaGit, RefImpacchettati) {
  repo.commit("a.txt", "a\n");
  repo.git("branch main-2 HEAD~1");  // its packed line must not answer for main
  repo.git("pack-refs --all");
  ASSERT_FALSE(Supporto::esiste(repo.radice() + "/.git/refs/heads/main"));
  EXPECT_EQ(Git::testaSenzaGit(repo.radice()), testaSecondoGit(repo.radice()));
}

TEST_F(TestaSenzaGit, TestaStaccata) {
  repo.commit("a.txt", "a\n");
  repo.git("checkout -q --detach HEAD~1");
  const std::string attesa = testaSecondoGit(repo.radice());
  EXPECT_EQ(Git::testaSenzaGit(repo.radice()), attesa);
}

TEST_F(TestaSenzaGit, WorktreeCollegato) {
  const std::string wt = repo.worktree("agente-1");
  repo.commit("b.txt", "b\n", wt);
  const std::string attesa = testaSecondoGit(wt);
  ASSERT_NE(attesa, testaSecondoGit(repo.radice()));
  EXPECT_EQ(Git::testaSenzaGit(wt), attesa);
  // The branch's ref lives only in the common folder, packed or not.
  repo.git("pack-refs --all");
  EXPECT_EQ(Git::testaSenzaGit(wt), attesa);
}

TEST_F(TestaSenzaGit, WorktreeCollegatoConPercorsoRelativo) {
  const std::string wt = repo.worktree("agente-2");
  repo.commit("c.txt", "c\n", wt);
  const std::string nome = std::filesystem::path(wt).filename().string();
  // The .git file may name its git folder relative to the worktree.
  Supporto::scrivi(wt + "/.git", "gitdir: ../progetto/.git/worktrees/" + nome + "\n");
  const std::string attesa = testaSecondoGit(wt);  // git still finds it
  EXPECT_EQ(Git::testaSenzaGit(wt), attesa);
}

TEST_F(TestaSenzaGit, SenzaRepo) {
  Supporto::CartellaTemporanea vuota;
  EXPECT_EQ(Git::testaSenzaGit(vuota.percorso()), "");
  EXPECT_EQ(Git::testaSenzaGit(vuota / "non-esiste"), "");
}

// ---- Git::testaSenzaGit over hand-made git folders ------------------------

TEST(TestaSenzaGitFile, OrdineDiLettura) {
  struct Caso {
    const char* nome;
    std::map<std::string, std::string> file;  // relative to the worktree
    std::string attesa;
  };
  const std::string ramo = "ref: refs/heads/main\n";
  const std::string collegato = "gitdir: /COMUNE/.git/worktrees/w\n";
  const std::vector<Caso> casi = {
      // A .git file that does not start with the prefix is no worktree.
      {"file .git sbagliato", {{".git", "cartella: altrove\n"}}, ""},
      // A worktree whose git folder has no HEAD.
      {"senza HEAD", {{".git/config", ""}}, ""},
      // Detached: HEAD holds the id, trimmed.
      {"staccata", {{".git/HEAD", "  1111\n\n"}}, "1111"},
      // The match is on the end of the line after a space: main-2 and
      // xrefs/heads/main are other refs.
      {"packed per coda",
       {{".git/HEAD", ramo},
        {".git/packed-refs",
         "# pack-refs with: peeled fully-peeled sorted\n2222 refs/heads/main-2\n3333 "
         "xrefs/heads/main\n4444 refs/heads/main\n^5555\n6666 refs/heads/main\n"}},
       "4444"},
      // An empty loose file does not hide the packed id.
      {"sciolto vuoto", {{".git/HEAD", ramo}, {".git/refs/heads/main", "\n"}, {".git/packed-refs", "7777 refs/heads/main\n"}}, "7777"},
      // A linked worktree's own ref comes before the common folder's.
      {"proprio prima del comune",
       {{".git", collegato},
        {"COMUNE/.git/worktrees/w/HEAD", ramo},
        {"COMUNE/.git/worktrees/w/commondir", "../..\n"},
        {"COMUNE/.git/worktrees/w/refs/heads/main", "8888\n"},
        {"COMUNE/.git/refs/heads/main", "9999\n"}},
       "8888"},
      // Then the common folder's loose ref, before its packed one.
      {"comune sciolto",
       {{".git", collegato},
        {"COMUNE/.git/worktrees/w/HEAD", ramo},
        {"COMUNE/.git/worktrees/w/commondir", "../..\n"},
        {"COMUNE/.git/refs/heads/main", "9999\n"},
        {"COMUNE/.git/packed-refs", "aaaa refs/heads/main\n"}},
       "9999"},
      // An absolute commondir; the packed refs of the common folder.
      {"commondir assoluto",
       {{".git", collegato},
        {"COMUNE/.git/worktrees/w/HEAD", ramo},
        {"COMUNE/.git/worktrees/w/commondir", "/COMUNE/.git\n"},
        {"COMUNE/.git/worktrees/w/packed-refs", "bbbb refs/heads/main\n"},
        {"COMUNE/.git/packed-refs", "cccc refs/heads/main\n"}},
       "cccc"},
      // Without commondir the git folder is its own common folder.
      {"senza commondir",
       {{".git", collegato},
        {"COMUNE/.git/worktrees/w/HEAD", ramo},
        {"COMUNE/.git/worktrees/w/packed-refs", "dddd refs/heads/main\n"}},
       "dddd"},
      // A branch with no commit anywhere.
      {"ramo mai nato", {{".git/HEAD", ramo}}, ""},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Supporto::CartellaTemporanea radice;
    const std::string wt = radice / "wt";
    std::filesystem::create_directories(wt);
    for (const auto& [chiave, valore] : caso.file) {
      std::string percorso = chiave, testo = valore;
      // COMUNE stands for a folder beside the worktree: "../comune" in a
      // file's path, its absolute path in a file's text.
      if (percorso.starts_with("COMUNE")) percorso.replace(0, 6, "../comune");
      if (auto i = testo.find("/COMUNE"); i != std::string::npos) testo.replace(i, 7, radice / "comune");
      Supporto::scrivi(wt + "/" + percorso, testo);
    }
    EXPECT_EQ(Git::testaSenzaGit(wt), caso.attesa);
  }
}

// ---- doveSono ------------------------------------------------------------

// Runs `fai` with the process in `cartella`, then comes back.
template <class F>
auto da(const std::string& cartella, F fai) {
  char prima[PATH_MAX];
  EXPECT_NE(getcwd(prima, sizeof prima), nullptr);
  EXPECT_EQ(chdir(cartella.c_str()), 0);
  auto r = fai();
  EXPECT_EQ(chdir(prima), 0);
  return r;
}

TEST(DoveSono, WorktreePrincipaleECollegato) {
  Supporto::Repo repo;
  const std::string wt = repo.worktree("agente-2");

  auto qui = da(repo.radice(), doveSono);
  ASSERT_TRUE(qui);
  EXPECT_EQ(qui->progetto, repo.radice());
  EXPECT_EQ(qui->ramo, "main");

  // Every worktree names the main one as its project, and its own branch.
  qui = da(wt, doveSono);
  ASSERT_TRUE(qui);
  EXPECT_EQ(qui->progetto, repo.radice());
  EXPECT_EQ(qui->ramo, "agente-2");

  repo.git("checkout -q --detach", wt);
  qui = da(wt, doveSono);
  ASSERT_TRUE(qui);
  EXPECT_EQ(qui->ramo, "HEAD");
}

TEST(DoveSono, FuoriDaUnRepo) {
  Supporto::CartellaTemporanea fuori;
  setenv("GIT_CEILING_DIRECTORIES", fuori.percorso().c_str(), 1);
  EXPECT_FALSE(da(fuori.percorso(), doveSono));
  unsetenv("GIT_CEILING_DIRECTORIES");
}

}  // namespace
