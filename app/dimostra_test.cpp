#include "app/dimostra.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Dimostra, IlRaccontoDelPush) {
  const std::string guardia = "Drumo: niente push da qui. Il tronco lo muove chi usa Drumo.\n";
  struct Caso {
    const char* nome;
    std::string uscita;
    int stato;
    std::string racconto;
  };
  const std::vector<Caso> casi = {
      // git's own closing line reads like the demo failing.
      {"rifiutato dalla guardia", guardia + "error: failed to push some refs to '../remoto.git'\n\n", 1,
       guardia + "git ha rifiutato il push\n"},
      // Any other reason git gives stays: it is the only explanation.
      {"rifiutato per altro", "fatal: '../remoto.git' does not appear to be a git repository\n", 128,
       "fatal: '../remoto.git' does not appear to be a git repository\ngit ha rifiutato il push\n"},
      {"passato", "", 0, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(raccontoDelPush(c.uscita, c.stato), c.racconto);
  }
}

// The guard's answers as drumo hook prints them, read back as words.
TEST(Dimostra, LaDecisioneInParole) {
  struct Caso {
    const char* nome;
    std::string uscita, parole;
  };
  const std::vector<Caso> casi = {
      {"nessuna risposta", "", "permesso"},
      {"negato",
       R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"Drumo: src/x.c è prenotato dal ramo due. Lavora su altri file."}})"
       "\n",
       "negato: src/x.c è prenotato dal ramo due.\nLavora su altri file."},
      // A full stop inside a sentence, before a file name or a number, is not an end.
      {"avviso",
       R"({"hookSpecificOutput":{"additionalContext":"Drumo: il file a.c è già stato modificato. Prima guarda: git diff","hookEventName":"PreToolUse"}})",
       "permesso, con un avviso: il file a.c è già stato modificato.\nPrima guarda: git diff"},
      {"domanda", R"({"hookSpecificOutput":{"permissionDecision":"ask","permissionDecisionReason":"Drumo: sicuro?"}})",
       "chiede a chi usa Drumo: sicuro?"},
      {"fermato", R"({"decision":"block","reason":"Drumo: hai commit non dichiarati."})",
       "fermato: hai commit non dichiarati."},
      {"permesso esplicito", R"({"hookSpecificOutput":{"permissionDecision":"allow"}})", "permesso"},
      // Anything else is shown as it came: it is the only clue.
      {"non JSON", "drumo: errore\n", "drumo: errore"},
      {"altro JSON", R"({"x":1})", R"({"x":1})"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(decisioneInParole(c.uscita), c.parole);
  }
}

}  // namespace
