/*
 * Checks the parsers on fixed text and the two views against real git repositories. The parser
 * cases compare whole results by value, so one wrong line number or one lost line fails them. The
 * view cases build branches, commits and loose edits in a temporary repository, ask for the JSON
 * and check its counts, its line numbers and the command it offers. In those cases the order of
 * the setup steps matters, since it decides what lies before the merge base, after it, or outside
 * any commit.
 */
#include "app/modifiche.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

using Modifiche::Diff;
using Modifiche::FileCambiato;
using Modifiche::Riga;

TEST(Modifiche, IContiDiNumstat) {
  using Modifiche::Conto;
  // The length is given because the text holds NUL separators: built from the bare literal, the
  // string would end at the first one. The three entries take 12, 12 and 21 bytes with their NULs,
  // 45 in all. The literal is split before "0" so that \0 and 0 are not read as one octal escape.
  // The dashes git prints for a binary file become empty counts, not zeros.
  EXPECT_EQ(Modifiche::conti(std::string("3\t1\tsrc/a.c\0-\t-\timg.png\0" "0\t5\tvia con spazi.md\0", 45)),
            (std::vector<Conto>{{"src/a.c", 3, 1}, {"img.png", std::nullopt, std::nullopt}, {"via con spazi.md", 0, 5}}));
  // Damaged entries are skipped, never guessed.
  EXPECT_EQ(Modifiche::conti(std::string("x\t1\ta\0" "1\tb\0" "2\t2\t\0", 16)), std::vector<Conto>{});
  EXPECT_EQ(Modifiche::conti(""), std::vector<Conto>{});
}

TEST(Modifiche, IlDiffLettoRigaPerRiga) {
  struct Caso {
    const char* nome;
    std::string testo;
    size_t massimo;
    Diff atteso;
  };
  const std::string modifica =
      "diff --git a/src/a.c b/src/a.c\n"
      "index 111..222 100644\n"
      "--- a/src/a.c\n"
      "+++ b/src/a.c\n"
      "@@ -10,3 +10,3 @@ int main()\n"
      " uno\n"
      "-due\n"
      "+<b>due</b>\n"
      " tre\n"
      "\\ No newline at end of file\n";
  const Diff modificaLetta{{{"src/a.c", "modificato",
                             {{'@', 0, 0, "@@ -10,3 +10,3 @@ int main()"},
                              {' ', 10, 10, "uno"},
                              {'-', 11, 0, "due"},
                              {'+', 0, 11, "<b>due</b>"},
                              {' ', 12, 12, "tre"},
                              {'\\', 0, 0, " No newline at end of file"}}}},
                           0};
  // The removed line "--- una riga" looks like a file header but stands inside a hunk, so it must
  // stay a line whose text begins with "-- ". The image has both a new-file mode and a binary
  // notice, and "binario" wins. A name git has quoted comes back with its escape turned into a
  // real tab.
  const std::string nuovoETolto =
      "diff --git a/nuovo.md b/nuovo.md\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "+++ b/nuovo.md\n"
      "@@ -0,0 +1 @@\n"
      "+ciao\n"
      "diff --git a/vecchio.md b/vecchio.md\n"
      "deleted file mode 100644\n"
      "--- a/vecchio.md\n"
      "+++ /dev/null\n"
      "@@ -1,2 +0,0 @@\n"
      "--- una riga che comincia con due trattini\n"
      "-addio\n"
      "diff --git a/img.png b/img.png\n"
      "new file mode 100644\n"
      "Binary files /dev/null and b/img.png differ\n"
      "diff --git \"a/tab\\tnel nome\" \"b/tab\\tnel nome\"\n"
      "--- \"a/tab\\tnel nome\"\n"
      "+++ \"b/tab\\tnel nome\"\n"
      "@@ -1 +1 @@\n"
      "-x\n"
      "+y\n";
  const Diff nuovoETolti{{{"nuovo.md", "nuovo", {{'@', 0, 0, "@@ -0,0 +1 @@"}, {'+', 0, 1, "ciao"}}},
                          {"vecchio.md",
                           "tolto",
                           {{'@', 0, 0, "@@ -1,2 +0,0 @@"},
                            {'-', 1, 0, "-- una riga che comincia con due trattini"},
                            {'-', 2, 0, "addio"}}},
                          {"img.png", "binario", {}},
                          {"tab\tnel nome", "modificato", {{'@', 0, 0, "@@ -1 +1 @@"}, {'-', 1, 0, "x"}, {'+', 0, 1, "y"}}}},
                         0};
  // Hunk heads count towards the limit. With three lines allowed, the first file takes two and the
  // second only its head; its two removals and the last file's three lines make the five cut.
  // Lines under a head that does not read are dropped without being counted as cut.
  const std::vector<Caso> casi = {
      {"nothing changed", "", 100, {}},
      {"one file, every kind of line; markup is only text", modifica, 100, modificaLetta},
      {"new, removed, binary and a quoted name", nuovoETolto, 100, nuovoETolti},
      // Past the limit the lines are counted, the files still listed.
      {"cut after three lines", nuovoETolto, 3,
       {{{"nuovo.md", "nuovo", {{'@', 0, 0, "@@ -0,0 +1 @@"}, {'+', 0, 1, "ciao"}}},
         {"vecchio.md", "tolto", {{'@', 0, 0, "@@ -1,2 +0,0 @@"}}},
         {"img.png", "binario", {}},
         {"tab\tnel nome", "modificato", {}}},
        2 + 3}},
      {"text before any file is not a file", "warning: something\n@@ -1 +1 @@\n+x\n", 100, {}},
      {"a hunk head that does not read", "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ nonsense @@\n+x\n", 100,
       {{{"x", "modificato", {}}}, 0}},
      {"a bare diff line", "diff --git \n", 100, {{{"", "modificato", {}}}, 0}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The width is left at its default of 1000 bytes, so no line here is shortened.
    EXPECT_EQ(Modifiche::leggiDiff(c.testo, c.massimo), c.atteso);
  }
}

TEST(Modifiche, UnaRigaLunghissimaSiTagliaSuUnCarattere) {
  // In UTF-8 "è" takes two bytes, the tenth and eleventh of the line. A cut at ten would split it,
  // so the text goes back to nine bytes; the ellipsis is added after the cut and is not counted in
  // the width.
  const std::string testo = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n+" + std::string(9, 'a') + "è" + "zzz\n";
  const Diff d = Modifiche::leggiDiff(testo, 100, 10);
  ASSERT_EQ(d.file.size(), 1u);
  // This has to stop the test on failure, because the next line indexes the second entry.
  ASSERT_EQ(d.file[0].righe.size(), 2u);
  EXPECT_EQ(d.file[0].righe[1].testo, std::string(9, 'a') + "…");
}

// The whole view through real git: a branch with a commit that adds and
// removes a line, the worktree with uncommitted changes and a new file.
TEST(Modifiche, IlRamoEIlSuoWorktree) {
  Supporto::Repo repo;
  // Committed before the worktree exists, so it belongs to the merge base and the branch counts
  // one commit of its own.
  repo.commit("src/a.c", "uno\ndue\ntre\n");
  const std::string wt = repo.worktree("agente-1");
  repo.commit("src/a.c", "uno\n<b>DUE</b>\ntre\n", wt);
  // Left uncommitted on purpose: "quattro" must show only among the unsaved changes, never in the
  // branch's own diff.
  Supporto::scrivi(wt + "/src/a.c", "uno\n<b>DUE</b>\ntre\nquattro\n");
  Supporto::scrivi(wt + "/nuovo file.txt", "x\n");

  const Json v = Modifiche::diRamo(repo.radice(), "main", "agente-1", wt);
  EXPECT_TRUE(v["letto"].get<bool>()) << v.dump();
  EXPECT_EQ(v["ramo"], "agente-1");
  EXPECT_EQ(v["tronco"], "main");
  EXPECT_EQ(v["base"].get<std::string>().size(), 7u);
  ASSERT_EQ(v["commit"].size(), 1u);
  EXPECT_EQ(v["altriCommit"], false);
  ASSERT_EQ(v["file"].size(), 1u);
  const Json& f = v["file"][0];
  EXPECT_EQ(f["file"], "src/a.c");
  EXPECT_EQ(f["aggiunte"], 1);
  EXPECT_EQ(f["tolte"], 1);
  // Entry 0 is the hunk's head and entry 1 the unchanged "uno", so the replaced line is at 2 and
  // 3. The markup must come through as plain text, unescaped.
  EXPECT_EQ(f["righe"][2], (Json{{"t", "-"}, {"a", 2}, {"b", 0}, {"testo", "due"}}));
  EXPECT_EQ(f["righe"][3], (Json{{"t", "+"}, {"a", 0}, {"b", 2}, {"testo", "<b>DUE</b>"}}));
  EXPECT_EQ(v["tagliate"], 0);
  EXPECT_EQ(v["comando"], "git diff main...agente-1");

  const Json& n = v["nonSalvate"];
  EXPECT_TRUE(n["letto"].get<bool>());
  ASSERT_EQ(n["file"].size(), 1u);
  // One, not two: the comparison is with the worktree's HEAD, which already holds the committed
  // change.
  EXPECT_EQ(n["file"][0]["aggiunte"], 1);
  EXPECT_EQ(n["file"][0]["righe"].back(), (Json{{"t", "+"}, {"a", 0}, {"b", 4}, {"testo", "quattro"}}));
  // A diff against HEAD leaves out untracked files, so this one is listed by name and not among
  // the changed files.
  EXPECT_EQ(n["nuovi"], Json({"nuovo file.txt"}));
  EXPECT_EQ(n["comando"], "git -C " + wt + " diff HEAD");

  // An unknown branch: git cannot tell, and the view says so.
  const Json ignoto = Modifiche::diRamo(repo.radice(), "main", "nessuno", "");
  EXPECT_FALSE(ignoto["letto"].get<bool>());
  EXPECT_FALSE(ignoto.contains("nonSalvate"));
}

// Each file needs 2501 lines with its hunk's head. The first fits under the limit of 3000; the 499
// left cannot hold the second, which is then left out whole, with its counts, instead of being
// shown in part.
TEST(Modifiche, UnDiffGrandeSiTagliaEDiceComeVederloTutto) {
  Supporto::Repo repo;
  const std::string wt = repo.worktree("grande");
  std::string molte;
  for (int i = 0; i < 2500; ++i) molte += "riga " + std::to_string(i) + "\n";
  Supporto::scrivi(wt + "/a.txt", molte);
  Supporto::scrivi(wt + "/b.txt", molte);
  repo.git("add a.txt b.txt", wt);
  repo.git("commit -q -m grande", wt);
  const Json v = Modifiche::diRamo(repo.radice(), "main", "grande", "");
  ASSERT_EQ(v["file"].size(), 1u);
  EXPECT_EQ(v["file"][0]["righe"].size(), 2501u);  // the hunk's head and every line
  EXPECT_EQ(v["nonMostrati"], Json::array({{{"file", "b.txt"}, {"aggiunte", 2500}, {"tolte", 0}}}));
  // Only the added lines of b.txt are counted here, not its hunk's head.
  EXPECT_EQ(v["tagliate"], 2500);
  EXPECT_EQ(v["comando"], "git diff main...grande");
}

// The delivery hands over the tip its preview read: the preview's files and
// commits are read at that tip too, so a merge landing on the collection
// between the two readings shows in neither.
TEST(Modifiche, LaRaccoltaSiLeggeAllaPuntaMostrata) {
  Supporto::Repo repo;
  repo.git("branch drumo/raccolta");
  const std::string raccolta = repo.worktree("agente-1");
  repo.git("checkout -q drumo/raccolta", raccolta);
  repo.commit("a.txt", "a\n", raccolta);
  std::string punta = repo.git("rev-parse drumo/raccolta");
  // Drops the newline rev-parse prints, since the tip is compared below as part of the command's
  // text.
  punta.pop_back();
  // Must come after the tip is read: this is the commit the first view must not show and the
  // second must.
  repo.commit("b.txt", "b\n", raccolta);

  const Json letta = Modifiche::dellaRaccolta(repo.radice(), "main", punta);
  EXPECT_TRUE(letta["letto"].get<bool>()) << letta.dump();
  ASSERT_EQ(letta["file"].size(), 1u) << letta.dump();
  EXPECT_EQ(letta["file"][0]["file"], "a.txt");
  EXPECT_EQ(letta["commit"].size(), 1u);
  // The command names the commit and not the branch, so running it later gives the same files as
  // the view.
  EXPECT_EQ(letta["comando"], "git diff main..." + punta);
  // Without a tip, the branch as it is now: both commits.
  const Json ora = Modifiche::dellaRaccolta(repo.radice(), "main");
  EXPECT_EQ(ora["file"].size(), 2u) << ora.dump();
  EXPECT_EQ(ora["commit"].size(), 2u);
  EXPECT_EQ(ora["comando"], "git diff main...drumo/raccolta");
}

}  // namespace
