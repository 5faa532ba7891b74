#include "widget/kit/configurazione.h"

#include <gtest/gtest.h>

namespace {

using namespace Kit;

struct Piccola {
  double date = 0;
  std::string testo;
};

// Two entries given out of order, a reload at 1300; the preview says so.
struct FornitoreProva final : FornitoreTimeline<Piccola> {
  Piccola segnaposto(const Contesto&) const override { return {0, "segnaposto"}; }
  Piccola istantanea(const Contesto& c) const override { return {0, c.anteprima ? "galleria" : "adesso"}; }
  Timeline<Piccola> timeline(const Contesto&) const override {
    return {{{1100, "dopo"}, {1000, "ora"}}, Ricarica::dopoIl(1300)};
  }
};

TEST(Configurazione, LOspiteRiceveLeVociComeVisteInOrdineDiData) {
  StaticConfiguration<FornitoreProva> c{
      .kind = "prova",
      .provider = {},
      .content =
          [](const Piccola& p, const Ambiente& a) {
            return Nodo(Text{.testo = p.testo + (a.widgetFamily == WidgetFamily::systemSmall ? " s" : " m")});
          },
      .configurationDisplayName = "Prova",
      .description = "",
      .supportedFamilies = {WidgetFamily::systemMedium},
  };
  Estensione e = estensione(c);
  EXPECT_EQ(e.famiglie, c.supportedFamilies);
  EXPECT_EQ(e.anteprima(WidgetFamily::systemMedium).come<Text>()->testo, "galleria m");
  Programma p = e.timeline(WidgetFamily::systemSmall);
  EXPECT_EQ(p.ricarica, 1300);
  ASSERT_EQ(p.scene.size(), 2u);
  EXPECT_EQ(p.scene[0].quando, 1000);
  EXPECT_EQ(p.scene[0].vista.come<Text>()->testo, "ora s");
  EXPECT_EQ(p.scene[1].vista.come<Text>()->testo, "dopo s");
}

}  // namespace
