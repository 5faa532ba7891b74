#include "core/sistema/manuale.h"

#include <gtest/gtest.h>

namespace {

TEST(Manuale, FormeDelUso) {
  EXPECT_EQ(Manuale::formeDelUso("Uso: drumo pronto \"x\"  |  drumo annulla"),
            (std::vector<std::string>{"drumo pronto \"x\"", "drumo annulla"}));
  // One form, with single bars of its own inside.
  EXPECT_EQ(Manuale::formeDelUso("Uso: DrumoWidget [--png FILE | --svg FILE]"),
            (std::vector<std::string>{"DrumoWidget [--png FILE | --svg FILE]"}));
}

// Each text prints as itself: what roff would read as a request, an escape
// or a hyphen is escaped.
TEST(Manuale, TestiComeSono) {
  struct Caso {
    std::string testo, atteso;
  };
  const std::vector<Caso> casi = {
      {"--git", "\\-\\-git"},  // a dash, not a hyphen: copied from the page, it still works
      {"a\\b", "a\\eb"},       // a backslash, not an escape
      {".mcp.json in ogni worktree", "\\&.mcp.json in ogni worktree"},  // a leading dot, not a request
      {"'x' e y", "\\&'x' e y"},                                        // a leading quote, not a request
      {"uno\n\ndue", "uno\n.PP\ndue"},                                  // a blank line: a new paragraph
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    Manuale::Pagina p{"prova", "1.0", "r", {"prova x"}, c.testo, {}};
    const std::string r = Manuale::roff(p);
    const std::string inizio = ".SH DESCRIZIONE\n";
    ASSERT_NE(r.find(inizio), std::string::npos) << r;
    EXPECT_EQ(r.substr(r.find(inizio) + inizio.size()), c.atteso + "\n");
  }
}

TEST(Manuale, Pagina) {
  Manuale::Pagina p;
  p.programma = "prova";
  p.versione = "1.0";
  p.riassunto = "fa una prova";
  p.sintesi = {"prova a", "prova b -x"};
  p.descrizione = "Prova.";
  p.sezioni = {{"Comandi", "", {{"prova a", "Fa a."}}}, {"Vedere anche", "drumo(1)", {}}};
  EXPECT_EQ(Manuale::roff(p),
            ".TH PROVA 1 \"\" \"Drumo 1.0\" \"Drumo\"\n"
            ".SH NOME\nprova \\- fa una prova\n"
            ".SH SINTESI\n.nf\nprova a\nprova b \\-x\n.fi\n"
            ".SH DESCRIZIONE\nProva.\n"
            ".SH COMANDI\n.TP\n\\fBprova a\\fR\nFa a.\n"
            ".SH VEDERE ANCHE\ndrumo(1)\n");
}

}  // namespace
