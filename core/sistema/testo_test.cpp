#include "core/sistema/testo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr const char* R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Testo, RiparaUtf8) {
  struct Caso {
    std::string byte, attesa;
  };
  const std::vector<Caso> casi = {
      {"", ""},
      {"città €  \xF0\x9F\x98\x80", "città €  \xF0\x9F\x98\x80"},  // valid text untouched
      {std::string("a\0b", 3), std::string("a\0b", 3)},             // NUL is valid
      {"a\xFF" "b", std::string("a") + R + "b"},                    // a stray byte
      {"\x80\x80", std::string(R) + R},                             // lone continuations, one each
      {"\xC3", R},                                                  // truncated at the end
      {"\xE2\x82" "x", std::string(R) + "x"},                       // a cut prefix is one replacement
      {"\xC0\xAF", std::string(R) + R},                             // overlong two-byte form
      {"\xE0\x80\xAF", std::string(R) + R + R},                     // overlong three-byte form
      {"\xED\xA0\x80", std::string(R) + R + R},                     // a surrogate
      {"\xF4\x90\x80\x80", std::string(R) + R + R + R},             // beyond U+10FFFF
      {"\xF0\x9F\x98" "!", std::string(R) + "!"},                   // cut four-byte sequence
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.byte);
    EXPECT_EQ(Sistema::riparaUtf8(caso.byte), caso.attesa);
  }
}

TEST(Testo, Utf8BenFormato) {
  struct Caso {
    std::string testo;
    bool valido;
  };
  const std::vector<Caso> casi = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa0", true},                  // à
      {"\xe2\x82\xac", true},              // €
      {"\xf0\x9f\x8c\xb3", true},          // 🌳
      {"\xf4\x8f\xbf\xbf", true},          // U+10FFFF, the last code point
      {"\xc3", false},                     // truncated sequence at the end
      {"\xe2\x82", false},                 // truncated three-byte sequence
      {"\x80", false},                     // continuation byte first
      {"\xc0\xaf", false},                 // overlong "/"
      {"\xe0\x80\xaf", false},             // overlong "/" in three bytes
      {"\xed\xa0\x80", false},             // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},         // above U+10FFFF
      {"\xff", false},                     // never valid
      {"a\xc3(", false},                   // continuation replaced by ASCII
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(Sistema::utf8BenFormato(c.testo), c.valido);
  }
}

TEST(Testo, SenzaSpazi) {
  struct Caso {
    std::string testo, attesa;
  };
  const std::vector<Caso> casi = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\n abc def \r\n", "abc def"},                       // inner spaces stay
      {"\xC2\xA0x\xE3\x80\x80", "x"},                       // no-break and ideographic space
      {"\xE2\x80\xA8x\xE2\x80\xA9\xC2\x85", "x"},           // line and paragraph separators, NEL
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                   // zero-width space is not white space
      {"\xC3\xA0", "\xC3\xA0"},                             // à shares a lead byte with NBSP
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.testo);
    EXPECT_EQ(Sistema::senzaSpazi(caso.testo), caso.attesa);
  }
}

}  // namespace

// A cut by bytes never splits a character: it moves to the character's
// first byte, inward.
TEST(Testo, TagliUtf8) {
  struct Caso {
    std::string testo;
    size_t massimo;
    std::string inizio, fine;
  };
  const std::vector<Caso> casi = {
      {"abc", 5, "abc", "abc"},
      {"abc", 2, "ab", "bc"},
      {"aèb", 2, "a", "b"},                // è is two bytes
      {"aèb", 3, "aè", "èb"},
      {"€x", 2, "", "x"},                  // € is three bytes
      {"x😀", 3, "x", ""},                 // and 😀 four
      {"", 0, "", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo + " " + std::to_string(c.massimo));
    EXPECT_EQ(Sistema::inizioUtf8(c.testo, c.massimo), c.inizio);
    EXPECT_EQ(Sistema::fineUtf8(c.testo, c.massimo), c.fine);
  }
}
