#include "app/verifica.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A verification that prints far more than is kept: only its last bytes stay,
// its last line among them, while it runs and at its end.
TEST(VerificaInCorso, TieneSoloLUltimaParteDellUscita) {
  Supporto::CartellaTemporanea cartella;
  VerificaInCorso v("i=0; while [ $i -lt 20000 ]; do echo riga $i di una verifica che parla tanto; i=$((i+1)); done",
                    cartella.percorso(), 60);
  const auto fine = v.fine();
  EXPECT_TRUE(fine.riuscita);
  EXPECT_FALSE(fine.fermata);
  EXPECT_LE(fine.uscita.size(), VerificaInCorso::tenuti);
  EXPECT_GT(fine.uscita.size(), VerificaInCorso::tenuti / 2);
  EXPECT_TRUE(fine.uscita.ends_with("riga 19999 di una verifica che parla tanto\n"));
  EXPECT_LE(v.uscita().size(), VerificaInCorso::tenuti);
}

TEST(VerificaInCorso, FermataOFallitaOScaduta) {
  Supporto::CartellaTemporanea cartella;
  {
    VerificaInCorso v("echo parto; sleep 30", cartella.percorso(), 60);
    while (v.uscita().empty()) ASSERT_FALSE(v.aspetta(0.05)) << "ended before it spoke";
    const auto inizio = std::chrono::steady_clock::now();
    v.ferma();
    const auto fine = v.fine();
    EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(5));
    EXPECT_TRUE(fine.fermata);
    EXPECT_FALSE(fine.riuscita);
    EXPECT_EQ(fine.uscita, "parto\n");
  }
  {
    VerificaInCorso v("echo no; exit 3", cartella.percorso(), 60);
    const auto fine = v.fine();
    EXPECT_FALSE(fine.riuscita);
    EXPECT_FALSE(fine.fermata);
    EXPECT_EQ(fine.stato, 3);
  }
  {
    VerificaInCorso v("sleep 30", cartella.percorso(), 0.3);
    const auto fine = v.fine();
    EXPECT_TRUE(fine.scaduta);
    EXPECT_FALSE(fine.riuscita);
  }
}

TEST(Verifiche, AggiungiTieneLaCoda) {
  std::string t;
  Verifiche::aggiungi(t, "abc", 4);
  Verifiche::aggiungi(t, "def", 4);
  EXPECT_EQ(t, "abcdef");  // within one and a half times the bound
  Verifiche::aggiungi(t, "g", 4);
  EXPECT_EQ(t, "defg");
  Verifiche::aggiungi(t, "0123456789", 4);
  EXPECT_EQ(t, "6789");
}

}  // namespace
