#include "cli/vigile_comandi.h"

#include <gtest/gtest.h>

namespace {

using Vigile::Comando;

const std::string E = "\"/Applications/Drumo.app/Contents/Helpers/drumo\"";

TEST(ComandiShell, DivideComeLaShellNelleFormeCheContano) {
  struct Caso {
    std::string riga;
    std::vector<Comando> atteso;
  };
  const std::vector<Caso> casi = {
      // A quoted message is one word, whatever it holds.
      {"git add -A && git commit -m \"git push; rm x\"", {{"git", "add", "-A"}, {"git", "commit", "-m", "git push; rm x"}}},
      // Leading assignments go; a comment after a blank goes.
      {"FOO=1 BAR=2 npm test # run", {{"npm", "test"}}},
      // "#" inside a word is ordinary, also right after a quote.
      {"echo a#b \"a\"#b", {{"echo", "a#b", "a#b"}}},
      // A single "&" separates too, and so do "|", "||", ";" and line feeds.
      {"cat x | grep y & sleep 1", {{"cat", "x"}, {"grep", "y"}, {"sleep", "1"}}},
      {"a || b;;c\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
      {"a &&& b", {{"a"}, {"b"}}},
      // A word with "=" that begins with "-" is an option, not an assignment;
      // only leading assignments are dropped, and alone they leave a command
      // without words.
      {"-x=1 git push", {{"-x=1", "git", "push"}}},
      {"make V=1; X=1", {{"make", "V=1"}, {}}},
      // Quotes join what they hold to the word around them.
      {"echo 'a;b'c", {{"echo", "a;bc"}}},
      // Backslashes escape, as in the shell.
      {"echo \\\"x\" y\"", {{"echo", "\"x y"}}},
      // An unclosed quote runs to the end of the line.
      {"echo \"a && git push", {{"echo", "a && git push"}}},
      // A comment ends at the line feed and the next line is read.
      {"# git push\ngit status", {{"git", "status"}}},
      // Tabs separate words.
      {"git\tpush", {{"git", "push"}}},
      // The programs that only run their arguments are seen through.
      {"sudo -u x env A=1 nice -n 5 git push", {{"git", "push"}}},
      {"", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(Vigile::comandi(c.riga), c.atteso);
  }
}

TEST(ComandiShell, RifiutaUnioniPushRebaseSulTroncoEAggiungiTutto) {
  const std::string unione = "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + E +
                             " pronto \"cosa hai fatto\"";
  const std::string push = "Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.";
  const std::string add = "Drumo: aggiungi solo i tuoi file, per nome. git add -A prende anche il lavoro degli altri.";
  struct Caso {
    std::string riga;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {"git push", push},
      // "-C" takes its argument with it.
      {"git -C ../altro push origin", push},
      {"git -c user.name=x push", push},
      {"git --no-pager push", push},
      {"GIT_DIR=x git push", push},
      // Through a wrapper, by its full path, behind a backslash, read again.
      {"sudo git push", push},
      {"/usr/bin/git push", push},
      {"\\git push", push},
      {"sh -c 'git push origin'", push},
      {"timeout 60 git push", push},
      {"echo git push", std::nullopt},
      {"$GIT push", std::nullopt},
      {"git merge drumo/raccolta", std::nullopt},
      {"git merge agente-2", unione},
      {"git merge --abort", std::nullopt},
      {"git merge --no-ff drumo/raccolta", std::nullopt},
      {"git rebase main", unione},
      {"git rebase -i origin/main", unione},
      {"git rebase drumo/raccolta", std::nullopt},
      {"git rebase --continue", std::nullopt},
      {"git rebase --skip main", std::nullopt},
      {"git add -A", add},
      {"git add --all", add},
      {"git add .", add},
      {"git add -u", std::nullopt},
      {"git add src/a.c", std::nullopt},
      {"git commit -m \"git push\"", std::nullopt},
      {"echo ciao # git push", std::nullopt},
      {"echo a#git push", std::nullopt},
      {"ls -la", std::nullopt},
      // Options only, no subcommand: skipped, the next command decides.
      {"git --version; git push", push},
      {"git -C", std::nullopt},
      // The first dangerous command decides the message.
      {"git add . && git push", add},
      {"git status && git push", push},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(Vigile::comandoPericoloso(c.riga, "main", E), c.atteso);
  }
}

TEST(ComandiShell, NominaIlComandoRiservatoCheLaRigaLancia) {
  const std::vector<std::string> riservati = {"npm test", "make", "  xcodebuild   test "};
  struct Caso {
    std::string riga;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {"cd app && npm test -- --watch", "npm test"},
      // Words compare whole.
      {"npm tests", std::nullopt},
      {"npm", std::nullopt},
      {"make -j4", "make"},
      {"CI=1 make", "make"},
      // The entry comes back exactly as written, blanks included.
      {"xcodebuild test -scheme X", "  xcodebuild   test "},
      // Case matters.
      {"Make", std::nullopt},
      // The first command that runs an entry decides.
      {"make; npm test", "make"},
      // Through a wrapper and a line read again.
      {"timeout 600 npm test", "npm test"},
      {"bash -c \"cd app && npm test\"", "npm test"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(Vigile::comandoRiservato(c.riga, riservati), c.atteso);
  }
  EXPECT_EQ(Vigile::comandoRiservato("make", {}), std::nullopt);
  // An entry of blanks has no words and never matches.
  EXPECT_EQ(Vigile::comandoRiservato("make", {"   "}), std::nullopt);
}

TEST(ComandiShell, BudgetSuperatoSoloOltreUnTettoPositivo) {
  auto progetto = [](double budget, double spesa) {
    ProgettoRegistro p{"p", "main", true, {}, {}, {}, {}};
    p.budget = budget;
    p.spesaOggi = spesa;
    return p;
  };
  EXPECT_EQ(Vigile::oltreBudget(progetto(10, 10), E), std::nullopt);
  EXPECT_EQ(Vigile::oltreBudget(progetto(0, 50), E), std::nullopt);
  EXPECT_EQ(Vigile::oltreBudget(progetto(-1, 50), E), std::nullopt);
  EXPECT_EQ(Vigile::oltreBudget(progetto(10, 10.01), E),
            "Drumo: oggi gli agenti su questo progetto hanno speso $10.01, il tetto è $10.00. Fermati qui: salva il "
            "lavoro con git commit e lancia " +
                E + " pronto \"cosa hai fatto\", oppure chiedi a chi usa Drumo di alzare il tetto.");
  // A huge amount is written in full, not cut off.
  auto enorme = Vigile::oltreBudget(progetto(1, 1e40), E);
  ASSERT_TRUE(enorme);
  EXPECT_NE(enorme->find("$10000000000000000303786028427003666890752.00,"), std::string::npos);
}

TEST(ComandiShell, OltreIlBudgetSoloGitCdEDrumo) {
  struct Caso {
    std::string riga;
    bool atteso;
  };
  const std::vector<Caso> casi = {
      // The program's quoted path, as the guard's messages write it.
      {E + " pronto \"fatto il login\"", true},
      {"git commit -m \"msg\" && drumo pronto \"nota\"", true},
      {"cd .. && git status", true},
      {"/opt/x/Helpers/drumo pronto", true},
      {"npm test", false},
      {"", false},
      {"   ", false},
      // One command that is not allowed spoils the line.
      {"git status; npm test", false},
      // A quoted path that is not the program stays quoted and vanishes.
      {"\"/usr/bin/drumo\" pronto", false},
      // Two quoted program paths in one line.
      {E + " pronto && " + E + " annulla", true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(Vigile::permessoOltreBudget(c.riga), c.atteso);
  }
}

TEST(ComandiShell, RigheLungheNonEsaurisconoLaPila) {
  // A heredoc that writes a big file reaches the budget check whole.
  const std::string riga = E + " pronto \"" + std::string(5'000'000, 'a') + "/Helpers/drumo\" x";
  EXPECT_TRUE(Vigile::permessoOltreBudget(riga));
  EXPECT_FALSE(Vigile::permessoOltreBudget("cat <<EOF\n\"" + std::string(5'000'000, 'b') + "\nEOF"));
}

TEST(ComandiShell, DiceQuantoTempoFaInParole) {
  const std::vector<std::pair<int64_t, std::string>> casi = {
      {-5, "adesso"},       {0, "adesso"},        {59, "adesso"},       {60, "1 minuto fa"},
      {119, "1 minuto fa"}, {120, "2 minuti fa"}, {150, "2 minuti fa"}, {3599, "59 minuti fa"},
      {3600, "1 ora fa"},   {7199, "1 ora fa"},   {7200, "2 ore fa"},   {86400, "24 ore fa"},
  };
  for (const auto& [secondi, atteso] : casi) {
    SCOPED_TRACE(secondi);
    EXPECT_EQ(Vigile::quanto(secondi), atteso);
  }
}

}  // namespace
