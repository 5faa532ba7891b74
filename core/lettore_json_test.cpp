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

// What a reader made of a text: each string of a list, or each key of an
// object, as the fast reading of the list or the key as a view gives it,
// against the same read value by value; and whether it held, broke, and
// ended there.
struct Lettura {
  bool buona = false;
  std::vector<std::string> voci;
  bool rotto = false;
  bool finito = false;
  bool operator==(const Lettura&) const = default;
};

Lettura comeLista(LettoreJson& l, bool veloce) {
  Lettura r;
  if (veloce) {
    r.buona = l.stringhe([&](std::string_view v) { r.voci.emplace_back(v); });
  } else if (l.prossimo() != LettoreJson::Tipo::lista) {
    l.salta();
  } else {
    l.apriLista();
    r.buona = true;
    while (l.elemento()) {
      std::string v;
      if (l.prossimo() != LettoreJson::Tipo::stringa) {
        l.salta();
        r.buona = false;
      } else if (l.stringa(v)) {
        r.voci.push_back(v);
      }
    }
    r.buona = r.buona && !l.rotto();
  }
  r.rotto = l.rotto();
  r.finito = l.finito();
  return r;
}

Lettura comeOggetto(LettoreJson& l, bool vista) {
  Lettura r;
  r.buona = l.apriOggetto();
  for (;;) {
    std::string chiave;
    std::string_view v;
    if (vista ? !l.chiave(v) : !l.chiave(chiave)) break;
    r.voci.emplace_back(vista ? std::string(v) : chiave);
    if (!l.salta()) break;
  }
  r.rotto = l.rotto();
  r.finito = l.finito();
  return r;
}

template <class F>
Lettura aBlocchi(const std::string& testo, size_t blocco, F leggi) {
  int tubo[2];
  EXPECT_EQ(pipe(tubo), 0);
  EXPECT_EQ(write(tubo[1], testo.data(), testo.size()), ssize_t(testo.size()));
  close(tubo[1]);
  LettoreJson l(tubo[0], blocco);
  Lettura r = leggi(l);
  close(tubo[0]);
  return r;
}

// Each text read the fast way, whole and in blocks of every size up to its
// own, as the same text read value by value.
void confronta(const std::vector<std::string>& testi, Lettura (*leggi)(LettoreJson&, bool)) {
  for (const auto& testo : testi) {
    SCOPED_TRACE(testo);
    LettoreJson passo(testo), veloce(testo);
    const Lettura atteso = leggi(passo, false);
    EXPECT_EQ(leggi(veloce, true), atteso);
    for (size_t blocco = 1; blocco <= testo.size() + 1; ++blocco) {
      SCOPED_TRACE(blocco);
      EXPECT_EQ(aBlocchi(testo, blocco, [&](LettoreJson& l) { return leggi(l, true); }), atteso);
    }
  }
}

// A list of strings read in place, and a key as a view, read what the value
// by value reading does: whitespace, escapes, other kinds of elements,
// broken separators, and every cut of the text by the end of a block.
TEST(LettoreJson, ListeEChiaviInPostoComeValorePerValore) {
  const std::vector<std::string> liste = {
      R"(["a","b/c.cpp"])", R"([])", R"( [ "a" ,	"b"
 ] )", R"(["è","\u00e8x","a\"b"])", R"(["a",1,"b"])", R"(["a",["b"],{"c":1}])",
      R"("non una lista")", R"(["a" "b"])", R"(["a",])", R"([,"a"])", R"(["a"])" "\x01",
      R"(["a)", R"(["a",)", "[\"a\x01\"]", "[\"\xC3\"]", R"(["a"]x)"};
  confronta(liste, comeLista);
  const std::vector<std::string> oggetti = {
      R"({"a":1,"bb":[2]})", R"({ "a" : 1 , "b":2})", R"({"\u00e8":1,"a\"b":2,"è":3})", R"({})",
      R"({"a" 1})", R"({"a":1,})", R"({"a)"};
  confronta(oggetti, comeOggetto);
}

}  // namespace
