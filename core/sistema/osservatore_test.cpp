#include "core/sistema/osservatore.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using Sistema::Osservatore;
using Supporto::CartellaTemporanea;

namespace {

// On the stand-in, a change within the clock's grain could look like none:
// the kernel's events never need this.
void attesaBreve() { usleep(20000); }

}  // namespace

TEST(Osservatore, OgniCambioDiUnaCartellaSiVede) {
  CartellaTemporanea t;
  Supporto::scrivi(t / "a.txt", "uno");
  mkdir((t / "sotto").c_str(), 0755);
  struct Caso {
    const char* nome;
    std::function<void()> cambia;
  };
  const std::vector<Caso> casi = {
      {"file scritto", [&] { Supporto::scrivi(t / "a.txt", "due"); }},
      {"file creato", [&] { Supporto::scrivi(t / "b.txt", "x"); }},
      {"file rinominato", [&] { std::rename((t / "b.txt").c_str(), (t / "c.txt").c_str()); }},
      {"file tolto", [&] { unlink((t / "c.txt").c_str()); }},
      {"cartella creata", [&] { mkdir((t / "nuova").c_str(), 0755); }},
      {"permessi cambiati", [&] { chmod((t / "a.txt").c_str(), 0600); }},
  };
  Osservatore o;
  ASSERT_TRUE(o.guarda(t.percorso()));
  EXPECT_TRUE(o.cambi().cartelle.empty());
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    attesaBreve();
    c.cambia();
    auto cambi = o.cambi();
    EXPECT_EQ(cambi.cartelle, std::set<std::string>{t.percorso()});
    // Read once, a change is not reported again.
    EXPECT_TRUE(o.cambi().cartelle.empty());
  }
}

TEST(Osservatore, SoloLaCartellaGuardataNonLeSueSottocartelle) {
  CartellaTemporanea t;
  mkdir((t / "sotto").c_str(), 0755);
  Osservatore o;
  ASSERT_TRUE(o.guarda(t.percorso()));
  attesaBreve();
  Supporto::scrivi(t / "sotto/dentro.txt", "x");
  EXPECT_TRUE(o.cambi().cartelle.empty());
  ASSERT_TRUE(o.guarda(t / "sotto"));
  attesaBreve();
  Supporto::scrivi(t / "sotto/dentro.txt", "y");
  EXPECT_EQ(o.cambi().cartelle, std::set<std::string>{t / "sotto"});
}

TEST(Osservatore, CartellaToltaSiVedeESiPuoGuardareDiNuovo) {
  CartellaTemporanea t;
  const std::string c = t / "c";
  mkdir(c.c_str(), 0755);
  Osservatore o;
  ASSERT_TRUE(o.guarda(c));
  EXPECT_EQ(o.quante(), 1u);
  rmdir(c.c_str());
  EXPECT_TRUE(o.cambi().cartelle.count(c));
  EXPECT_FALSE(o.guardata(c));
  EXPECT_FALSE(o.guarda(c));  // gone: the caller looks at it itself
  mkdir(c.c_str(), 0755);
  ASSERT_TRUE(o.guarda(c));
  attesaBreve();
  Supporto::scrivi(c + "/x", "1");
  EXPECT_TRUE(o.cambi().cartelle.count(c));
}

TEST(Osservatore, DuePercorsiDellaStessaCartella) {
  CartellaTemporanea t;
  mkdir((t / "vera").c_str(), 0755);
  ASSERT_EQ(symlink((t / "vera").c_str(), (t / "link").c_str()), 0);
  Osservatore o;
  ASSERT_TRUE(o.guarda(t / "vera"));
  ASSERT_TRUE(o.guarda(t / "link"));
  attesaBreve();
  Supporto::scrivi(t / "vera/f", "1");
  EXPECT_EQ(o.cambi().cartelle, (std::set<std::string>{t / "link", t / "vera"}));
  // Letting go of one path keeps the other watched.
  o.smetti(t / "link");
  attesaBreve();
  Supporto::scrivi(t / "vera/f", "2");
  EXPECT_EQ(o.cambi().cartelle, std::set<std::string>{t / "vera"});
}

TEST(Osservatore, CartellaCheNonEsisteNonSiGuarda) {
  Osservatore o;
  EXPECT_FALSE(o.guarda("/non/esiste/davvero"));
  EXPECT_EQ(o.quante(), 0u);
}
