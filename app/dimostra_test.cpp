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

}  // namespace
