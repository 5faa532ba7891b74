#include "core/sistema/descrittore.h"

#include "core/sistema/piattaforma.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace {

// Through a real pipe, with more than the pipe and the read block hold: a
// write that stopped at the first short write, or a read that stopped at the
// first block, loses bytes.
TEST(Descrittore, TuttoAttraversoUnTubo) {
  int estremi[2];
  ASSERT_TRUE(Piattaforma::tubo(estremi));
  Sistema::Descrittore lettura(estremi[0]), scrittura(estremi[1]);
  std::string grande(300000, '\0');
  for (size_t i = 0; i < grande.size(); ++i) grande[i] = char('a' + i % 26);
  bool scritto = false;
  std::thread scrittore([&] {
    scritto = Sistema::scriviTutto(scrittura.fd(), grande);
    scrittura.chiudi();
  });
  std::string letto = "prima:";
  const bool ok = Sistema::leggiTutto(lettura.fd(), letto);
  scrittore.join();
  EXPECT_TRUE(scritto);
  EXPECT_TRUE(ok);
  // What the string held stays in front.
  EXPECT_EQ(letto, "prima:" + grande);
}

TEST(Descrittore, LetturaCheFallisce) {
  // A descriptor open only for writing cannot be read.
  int estremi[2];
  ASSERT_TRUE(Piattaforma::tubo(estremi));
  Sistema::Descrittore lettura(estremi[0]), scrittura(estremi[1]);
  std::string letto = "x";
  EXPECT_FALSE(Sistema::leggiTutto(scrittura.fd(), letto));
  EXPECT_EQ(letto, "x");
}

}  // namespace
