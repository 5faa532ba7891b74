#include "core/lettore_json.h"

#include "core/registro.h"
#include "tests/supporto/supporto.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A file is read in blocks of 64 KiB: a UTF-8 sequence, an escape, a
// surrogate pair, a number or a literal cut by the end of a block must read
// as if it were whole.
TEST(LettoreJson, ValoriACavalloDiDueBlocchi) {
  Supporto::CartellaTemporanea casa;
  const std::string coda = R"({"aggiornato":12.5e1,"progetti":{},"x":["è😀\u00e8\ud83d\ude00\"\\",true,null]})";
  const std::string rotta = "{\"aggiornato\":1,\"progetti\":{},\"x\":\"\xE2\x82\"}";
  for (size_t spostamento = 0; spostamento < coda.size(); ++spostamento) {
    SCOPED_TRACE(spostamento);
    const std::string testo = std::string(65536 - spostamento, ' ') + coda;
    Supporto::scrivi(casa / "registro.json", testo);
    auto r = leggiRegistro(casa / "registro.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->aggiornato, 125);
    EXPECT_EQ(r, decodificaRegistro(testo));
  }
  for (size_t spostamento = 0; spostamento < rotta.size(); ++spostamento) {
    SCOPED_TRACE(spostamento);
    Supporto::scrivi(casa / "registro.json", std::string(65536 - spostamento, ' ') + rotta);
    EXPECT_FALSE(leggiRegistro(casa / "registro.json"));
  }
}

TEST(LettoreJson, SaltaSenzaRicorsione) {
  // A million nested arrays would overflow any recursive reader's stack.
  const std::string fondo = std::string(1000000, '[') + std::string(1000000, ']');
  LettoreJson l(fondo);
  EXPECT_TRUE(l.salta());
  EXPECT_TRUE(l.finito());
}

// The agents' input reads a lone surrogate escape as U+FFFD; the same text
// is broken for a strict reader. Read whole and a byte at a time, so that
// the look past a high half crosses the end of a block too.
TEST(LettoreJson, SurrogatiSoliSostituiti) {
  const std::string u = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> casi = {
      {R"("\ud83d")", u},
      {R"("\ude00")", u},
      {R"("a\ud83db")", "a" + u + "b"},
      {R"("\ud83d\u0041")", u + "A"},
      {R"("\ud83d\n")", u + "\n"},
      {R"("\ud83d\ud83d\ude00")", u + "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", u + u},
  };
  for (const auto& [testo, atteso] : casi) {
    SCOPED_TRACE(testo);
    std::string letto;
    LettoreJson intero(testo, LettoreJson::Surrogati::sostituiti);
    EXPECT_TRUE(intero.stringa(letto) && intero.finito());
    EXPECT_EQ(letto, atteso);
    if (testo != R"("\ud83d\ude00")") {
      LettoreJson stretto(testo);
      EXPECT_FALSE(stretto.stringa(letto));
    }
    int tubo[2];
    ASSERT_EQ(pipe(tubo), 0);
    ASSERT_EQ(write(tubo[1], testo.data(), testo.size()), ssize_t(testo.size()));
    close(tubo[1]);
    LettoreJson aBlocchi(tubo[0], 1, LettoreJson::Surrogati::sostituiti);
    EXPECT_TRUE(aBlocchi.stringa(letto));
    close(tubo[0]);
    EXPECT_EQ(letto, atteso);
  }
}

}  // namespace
