#include "core/json.h"

#include "tests/supporto/riferimento.h"

#include <gtest/gtest.h>

namespace {

// Drumo reads and writes every JSON text itself; the library's parser and
// printer are the reference both must match, byte for byte.
TEST(JsonTesto, LeggeEScriveComeLaLibreria) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"vuoti", R"({"a":{},"b":[],"c":""})"},
      {"numeri di ogni tipo", R"([0,-0,1,-1,18446744073709551615,-9223372036854775808,1.5,1e3,1E-2,-0.0,12.0])"},
      {"intero oltre 64 bit", "123456789012345678901234567890"},
      {"chiave doppia, vince l'ultima", R"({"a":1,"a":{"b":2}})"},
      {"chiavi in disordine", R"({"z":1,"a":2,"m":{"y":1,"b":2}})"},
      {"escape", R"(["\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u00e8"])"},
      {"utf-8", "[\"\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80\"]"},
      {"annidati", R"({"a":[{"b":[1,[2,[]]]},null,true,false]})"},
      {"scalare in testa", R"("solo")"},
      {"bom", "\xEF\xBB\xBF{}"},
      // Faults: none of these is JSON.
      {"troncato", R"({"a":[1,2)"},
      {"virgola in coda", R"([1,])"},
      {"surrogato solo", R"(["\ud83d"])"},
      {"numero infinito", "[1e400]"},
      {"testo dopo", "{} x"},
      {"utf-8 non valido", "[\"\xFF\"]"},
  };
  for (const auto& [nome, testo] : casi) {
    SCOPED_TRACE(nome);
    const auto nostro = JsonTesto::analizza(testo);
    const auto libreria = Riferimento::analizza(testo);
    ASSERT_EQ(nostro.has_value(), libreria.has_value()) << testo;
    if (!nostro) continue;
    EXPECT_EQ(nostro->dump(), libreria->dump());
    EXPECT_EQ(JsonTesto::compatto(*nostro), libreria->dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(JsonTesto::bello(*nostro), libreria->dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }
}

TEST(JsonTesto, ScriveUtf8NonValidoConIlSostituto) {
  // Strings built in code may hold any bytes: a command's output, a path.
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += char(c);
  const Json v = {{"a\xFF", "x\xC3"}, {"b", std::string("n\0l", 3)}, {ascii, ascii}, {"e", "\xED\xA0\x80"}};
  EXPECT_EQ(JsonTesto::compatto(v), v.dump(-1, ' ', false, Json::error_handler_t::replace));
  EXPECT_EQ(JsonTesto::bello(v), v.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

TEST(JsonTesto, NessunaRicorsioneNelProfondo) {
  // A million levels would overflow any recursive reader's or writer's stack.
  const std::string fondo = std::string(1000000, '[') + std::string(1000000, ']');
  auto v = JsonTesto::analizza(fondo);
  ASSERT_TRUE(v);
  EXPECT_EQ(JsonTesto::compatto(*v), fondo);
}

}  // namespace
