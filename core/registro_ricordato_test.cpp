#include "core/registro_ricordato.h"

#include "core/sistema/file.h"
#include "tests/supporto/supporto.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Sets a file's modification time, so that a replaced file can look like the
// old one in everything but its inode.
void datato(const std::string& percorso, long secondi) {
  struct timespec tempi[2] = {{secondi, 0}, {secondi, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, percorso.c_str(), tempi, 0), 0);
}

TEST(RegistroRicordato, NonRispondeMaiDaUnFileSostituito) {
  Supporto::CartellaTemporanea casa;
  const std::string file = casa / "registro.json";
  RegistroRicordato ricordato;
  auto aggiornato = [&]() -> std::optional<double> {
    const auto& r = ricordato.leggi(file);
    if (!r) return std::nullopt;
    return r->aggiornato;
  };
  EXPECT_EQ(aggiornato(), std::nullopt);  // no file yet

  ASSERT_TRUE(Sistema::scriviAtomico(file, R"({"aggiornato":1,"progetti":{}})"));
  datato(file, 1000);
  EXPECT_EQ(aggiornato(), 1);
  EXPECT_EQ(aggiornato(), 1);  // the same file again

  // Replaced by a file of the same size and the same modification time:
  // only the inode tells, and it must.
  ASSERT_TRUE(Sistema::scriviAtomico(file, R"({"aggiornato":2,"progetti":{}})"));
  datato(file, 1000);
  EXPECT_EQ(aggiornato(), 2);

  // Changed where it stands, by a writer that does not replace it.
  Supporto::scrivi(file, R"({"aggiornato":33,"progetti":{}})");
  EXPECT_EQ(aggiornato(), 33);

  ASSERT_TRUE(Sistema::scriviAtomico(file, "{rotto"));
  EXPECT_EQ(aggiornato(), std::nullopt);
  EXPECT_EQ(aggiornato(), std::nullopt);
  ASSERT_TRUE(Sistema::scriviAtomico(file, R"({"aggiornato":4,"progetti":{}})"));
  EXPECT_EQ(aggiornato(), 4);

  ASSERT_TRUE(Sistema::cancella(file));
  EXPECT_EQ(aggiornato(), std::nullopt);
  EXPECT_EQ(ricordato.leggi(casa.percorso()), std::nullopt);  // a folder
}

}  // namespace
