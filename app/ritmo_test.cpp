#include "app/ritmo.h"

#include "core/mondo.h"

#include <gtest/gtest.h>

namespace {

// A clock of the test's own: the wall clock steps as the test says, the
// monotonic one only moves forward.
struct Orologio final : Mondo {
  double muro = 1'800'000'000, passo = 1000;
  Git::Esito git(const std::string&, const std::vector<std::string>&, double, bool, bool,
                 const std::map<std::string, std::string>&, const std::function<bool()>&) override {
    return {};
  }
  Sistema::Risultato esegui(const Sistema::Comando&) override { return {}; }
  double adesso() override { return muro; }
  double monotono() override { return passo; }
  void avanza(double secondi) {
    muro += secondi;
    passo += secondi;
  }
};

// The loop measured its pause on the wall clock: a clock moved back an hour
// stopped every pass for an hour, while the registry's stamp looked fresh.
TEST(Ritmo, UnOrologioSpostatoIndietroNonFermaIPassi) {
  Orologio o;
  Ritmo ritmo(2);
  EXPECT_EQ(ritmo.attesa(o.monotono()), 0);  // the first pass at once
  ritmo.fatto(o.monotono());
  o.avanza(1);
  EXPECT_NEAR(ritmo.attesa(o.monotono()), 1, 1e-9);
  o.muro -= 3600;  // the wall clock stepped back an hour
  o.avanza(1);
  EXPECT_EQ(ritmo.attesa(o.monotono()), 0);
  ritmo.fatto(o.monotono());
  o.muro += 7200;  // and forward two: no pass runs early either
  EXPECT_NEAR(ritmo.attesa(o.monotono()), 2, 1e-9);
}

TEST(Ritmo, UnCambioAnticipaIlPassoMaNonLoRaddoppia) {
  Orologio o;
  Ritmo ritmo(2, 0.1);
  ritmo.fatto(o.monotono());
  ritmo.sveglia();
  EXPECT_NEAR(ritmo.attesa(o.monotono()), 0.1, 1e-9);
  o.avanza(0.5);
  EXPECT_EQ(ritmo.attesa(o.monotono()), 0);
  ritmo.fatto(o.monotono());
  EXPECT_NEAR(ritmo.attesa(o.monotono()), 2, 1e-9);
}

}  // namespace
