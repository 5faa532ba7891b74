#include "app/terminale.h"

#include <gtest/gtest.h>

namespace {

TEST(SessioneAgente, NomeEProgramma) {
  EXPECT_EQ(Terminale::nomeSessione("/home/a/negozio", "uno"), "negozio-uno");
  // tmux takes neither '.' nor ':' in a name.
  EXPECT_EQ(Terminale::nomeSessione("/home/a/sito.it", "fix:a b"), "sito_it-fix_a_b");
  struct Caso {
    const char* config;
    std::vector<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {R"({})", {"claude"}},
      {R"({"agente": "codex"})", {"codex"}},
      {R"({"agente": ["claude", "--model", "opus"]})", {"claude", "--model", "opus"}},
      {R"({"agente": ""})", {"claude"}},
      {R"({"agente": []})", {"claude"}},
      {R"({"agente": ["claude", 3]})", {"claude"}},  // not words: the default, never a guess
      {R"({"agente": 7})", {"claude"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(Terminale::programmaAgente(Json::parse(c.config)), c.atteso);
  }
}

}  // namespace
