#include "widget/kit/terminale.h"

#include <gtest/gtest.h>

namespace {

using Kit::Text;

TEST(Terminale, RigheDiTestoNelleCelle) {
  struct Caso {
    std::string testo;
    double larghezza;
    std::optional<int> righeMax;
    std::vector<std::string> righe;
  };
  const std::vector<Caso> casi = {
      {"negozio", 10, 1, {"negozio"}},  // fits: untouched
      {"abcdefghij", 10, 1, {"abcdefghij"}},  // exactly full: no ellipsis
      {"abcdefghijk", 10, 1, {"abcdefghi\u2026"}},  // one too many: cut, the ellipsis counts as a cell
      {"2 al lavoro \u00b7 1 in attesa", 17, 2, {"2 al lavoro \u00b7 1", "in attesa"}},  // breaks at a blank, the middle dot one cell
      {"uno due tre quattro cinque", 8, 2, {"uno due", "tre qua\u2026"}},  // cut after the line limit
      {"abc defgh", 4, 2, {"abc", "def\u2026"}},  // the cut line ends without a blank before "…"
      {"abcdefghij", 4, std::nullopt, {"abcd", "efgh", "ij"}},  // a word longer than the line is broken
      {"\u00e8 spento", 3, 1, {"\u00e8\u2026"}},  // an accented letter is one cell, not two bytes' worth
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(Kit::righeCelle(Text{.testo = c.testo, .righeMax = c.righeMax}, c.larghezza), c.righe);
  }
}

TEST(Terminale, IlPannelloStaInUnCollegamentoERiempieLeCelle) {
  Kit::Nodo vista = Kit::WidgetURL{.url = "drumo-app://apri",
                                   .contenuto = Kit::ContainerBackground{.colore = Kit::Colore::sRGB(0, 0, 0),
                                                                         .contenuto = Text{.testo = "x"}}};
  std::string p = Kit::pannello(vista, {170, 170});
  EXPECT_EQ(p.rfind("\x1b]8;;drumo-app://apri\x1b\\", 0), 0u);
  EXPECT_NE(p.find("\x1b]8;;\x1b\\\n"), std::string::npos);
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 10);  // 170 points are 10 rows of 17
  EXPECT_EQ(Kit::celle({364, 170}), (Kit::Dimensioni{45, 10}));
}

}  // namespace
