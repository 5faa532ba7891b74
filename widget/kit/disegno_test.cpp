#include "widget/kit/disegno.h"

#include <gtest/gtest.h>

namespace {

using namespace Kit;

TEST(Disegno, PangoVaACapoETagliaAlLimiteDiRighe) {
  MetricaPango m;
  const std::string lungo = "12 al lavoro \u00b7 7 in attesa \u00b7 e un titolo che non finisce mai, proprio mai, mai";
  struct Caso {
    const char* nome;
    std::optional<int> righeMax;
    int righe;
    bool tagliato;
  };
  const std::vector<Caso> casi = {
      {"headline: two lines, then cut", 2, 2, true},
      {"name: one line, cut", 1, 1, true},
      {"no limit: every line", std::nullopt, 4, false},
  };
  Text una{.testo = "x", .font = Font::system(13, Peso::medium)};
  double riga = m.testo(una, infinity).altezza;
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Text t{.testo = lungo, .font = Font::system(13, Peso::medium), .righeMax = c.righeMax};
    MisuraTesto mt = m.testo(t, 138);
    EXPECT_NEAR(mt.altezza, c.righe * riga, 0.5);
    EXPECT_LE(mt.larghezza, 138);
    PangoLayout* l = m.impagina(t, 138);
    EXPECT_EQ(pango_layout_is_ellipsized(l), c.tagliato);
    EXPECT_EQ(pango_layout_get_line_count(l), c.righe);
    g_object_unref(l);
  }
}

TEST(Disegno, UnTestoTagliatoMisuraCioCheMostra) {
  MetricaPango m;
  Text t{.testo = "un nome di progetto molto lungo davvero", .font = Font::system(11.5, Peso::semibold), .righeMax = 1};
  // pango reports a cut line as wide as its box; what follows it on the line
  // would stand off by the difference.
  double intero = m.testo(t, infinity).larghezza;
  for (double offerta : {100.0, 157.0, 163.0}) {
    SCOPED_TRACE(offerta);
    double w = m.testo(t, offerta).larghezza;
    EXPECT_LT(w, offerta);
    EXPECT_GT(w, offerta - 16);
    EXPECT_LT(w, intero);
  }
}

}  // namespace
