#include "widget/casa.h"

#include <gtest/gtest.h>

namespace {

TEST(Casa, PrimaIlDatabaseDegliUtentiPoiHome) {
  struct Caso {
    const char* nome;
    std::optional<std::string> dalDatabase;
    const char* home;
    std::string attesa;
  };
  const std::vector<Caso> casi = {
      // Inside the sandbox $HOME is the widget's container, not the user's home.
      {"il database vince", "/Users/anna", "/Users/anna/Library/Containers/drumo/Data", "/Users/anna"},
      {"nessuna voce", std::nullopt, "/home/anna", "/home/anna"},
      {"voce senza casa", "", "/home/anna", "/home/anna"},
      // A home that is not text cannot be joined to a path we show or read.
      {"casa non UTF-8", std::string("/home/\xe0nna"), "/home/anna", "/home/anna"},
      {"casa UTF-8", "/home/ànna", "/h", "/home/ànna"},
      {"né voce né HOME", std::nullopt, nullptr, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(scegliCasa(c.dalDatabase, c.home), c.attesa);
  }
}

}  // namespace
