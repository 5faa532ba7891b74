#include "widget/fornitore.h"

#include "core/sistema/tempo.h"

#include <gtest/gtest.h>

namespace {

// Checked through the platform's interface, as the widget host calls it.
const Kit::FornitoreTimeline<Voce>& fornitore() {
  static const Fornitore f;
  return f;
}

bool eEsempio(const Voce& v) { return v.acceso && v.titolo == "2 al lavoro · 1 in attesa" && v.righe.size() == 1; }

TEST(Fornitore, SegnapostoEGalleriaMostranoLEsempio) {
  EXPECT_TRUE(eEsempio(fornitore().segnaposto({false})));
  EXPECT_TRUE(eEsempio(fornitore().segnaposto({true})));
  EXPECT_TRUE(eEsempio(fornitore().istantanea({true})));
}

// The entry itself comes from the real home, whatever it holds there; only
// its timing is checked.
TEST(Fornitore, UnaVoceEUnRicaricoCinqueMinutiDopo) {
  const double prima = Sistema::adesso();
  auto t = fornitore().timeline({false});
  const double dopo = Sistema::adesso();

  ASSERT_EQ(t.voci.size(), 1u);
  EXPECT_GE(t.voci[0].date, prima);
  EXPECT_LE(t.voci[0].date, dopo);
  EXPECT_GE(t.ricarica.dopo, prima + 300);
  EXPECT_LE(t.ricarica.dopo, dopo + 300);
}

}  // namespace
