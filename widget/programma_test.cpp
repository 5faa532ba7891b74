#include "widget/programma.h"

#include <gtest/gtest.h>

namespace {

TEST(Programma, Opzioni) {
  using U = Opzioni::Uscita;
  constexpr auto piccolo = Kit::WidgetFamily::systemSmall;
  constexpr auto medio = Kit::WidgetFamily::systemMedium;
  struct Caso {
    std::vector<std::string> argomenti;
    bool valide;
    bool anteprima = false;
    std::optional<U> uscita = std::nullopt;
    std::string file = "";
    Kit::WidgetFamily famiglia = piccolo;
    bool unaVolta = false;
    std::optional<double> ogni = std::nullopt;
    std::optional<std::string> registro = std::nullopt;
  };
  const std::vector<Caso> casi = {
      {{}, true},  // no output chosen: the program decides by its standard output
      {{"--voce"}, true, false, U::voce},
      {{"--voce", "--anteprima"}, true, true, U::voce},
      {{"--anteprima"}, true, true},
      {{"--anteprima", "--voce"}, true, true, U::voce},
      {{"--png", "/tmp/w.png", "--famiglia", "medium", "--anteprima"}, true, true, U::png, "/tmp/w.png", medio},
      {{"--svg", "w.svg", "--famiglia", "small"}, true, false, U::svg, "w.svg"},
      {{"--terminale", "--una-volta"}, true, false, U::terminale, "", piccolo, true},
      // Anything unknown is refused, not ignored: a typo must not print the
      // live entry where the sample was asked for.
      {{"--antperima"}, false},
      {{"voce"}, false},
      {{"--voce", ""}, false},
      {{"--famiglia", "large"}, false},  // a size the widget does not have
      {{"--famiglia"}, false},           // a value missing
      {{"--png"}, false},
      {{"--png", ""}, false},  // no file name
      // Two outputs: which one was meant is not for the program to guess.
      {{"--png", "a.png", "--svg", "a.svg"}, false},
      {{"--terminale", "--voce"}, false},
      {{"--barra"}, true, false, U::barra},
      {{"--barra", "--ogni", "30"}, true, false, U::barra, "", piccolo, false, 30},
      {{"--ogni", "0.5", "--barra"}, true, false, U::barra, "", piccolo, false, 0.5},
      {{"--barra", "--registro", "r.json"}, true, false, U::barra, "", piccolo, false, std::nullopt, "r.json"},
      {{"--barra", "--voce"}, false},
      // --ogni means nothing to the other outputs: refused, not ignored.
      {{"--ogni", "30"}, false},
      {{"--voce", "--ogni", "30"}, false},
      // A period that is not a positive number would spin or never print.
      {{"--barra", "--ogni", "0"}, false},
      {{"--barra", "--ogni", "-5"}, false},
      {{"--barra", "--ogni", "5s"}, false},
      {{"--barra", "--ogni", "inf"}, false},
      {{"--barra", "--ogni"}, false},
      {{"--registro", ""}, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(testing::PrintToString(c.argomenti));
    auto o = analizzaOpzioni(c.argomenti);
    ASSERT_EQ(o.has_value(), c.valide);
    if (!o) continue;
    EXPECT_EQ(o->uscita, c.uscita);
    EXPECT_EQ(o->file, c.file);
    EXPECT_EQ(o->famiglia, c.famiglia);
    EXPECT_EQ(o->anteprima, c.anteprima);
    EXPECT_EQ(o->unaVolta, c.unaVolta);
    EXPECT_EQ(o->ogni, c.ogni);
    EXPECT_EQ(o->registro, c.registro);
  }
}

TEST(Programma, IlRegistroDelProgramma) {
  struct Caso {
    const char* nome;
    std::optional<std::string> scelto;
    const char* drumoHome;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      // Without either, the widget keeps its own place under the real home.
      {"niente", std::nullopt, nullptr, std::nullopt},
      // The data folder DrumoApp writes to: showing the real home's registry
      // beside it would say "spento" next to a running application.
      {"DRUMO_HOME", std::nullopt, "/dati", "/dati/registro.json"},
      // A file named on the command line wins over the environment.
      {"--registro", "/altro.json", "/dati", "/altro.json"},
      {"--registro senza DRUMO_HOME", "/altro.json", nullptr, "/altro.json"},
      // Set but empty, as the data folder reads it.
      {"DRUMO_HOME vuota", std::nullopt, "", "/registro.json"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(registroDelProgramma(c.scelto, c.drumoHome), c.atteso);
  }
}

TEST(Programma, LUscitaPredefinitaSegueLoStandardOutput) {
  Opzioni nessuna;
  EXPECT_EQ(uscitaPer(nessuna, true), Opzioni::Uscita::terminale);
  EXPECT_EQ(uscitaPer(nessuna, false), Opzioni::Uscita::voce);
  Opzioni png = *analizzaOpzioni({"--png", "w.png"});
  EXPECT_EQ(uscitaPer(png, true), Opzioni::Uscita::png);
  EXPECT_EQ(uscitaPer(png, false), Opzioni::Uscita::png);
}

}  // namespace
