#include "widget/kit/disposizione.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Kit;

// Every character 5 points wide, one line 10 high with its baseline at 8; a
// text offered less than it needs is cut to what it is offered.
class MetricaFinta : public Metrica {
public:
  MisuraTesto testo(const Text& t, double larghezza) const override {
    return {std::min(5.0 * double(t.testo.size()), larghezza), 10, 8};
  }
  Dimensioni simbolo(const Image&) const override { return {12, 12}; }
};

Text testo(const std::string& s) { return Text{.testo = s}; }

TEST(Disposizione, VStackMetteIFigliInColonnaConSpaziaturaEAllineamento) {
  MetricaFinta m;
  Nodo radice = VStack{.allineamento = Orizzontale::leading, .spaziatura = 6, .figli = {testo("ab"), testo("abcd")}};
  Disposto d = disponi(radice, {100, 100}, m);
  ASSERT_EQ(d.figli.size(), 2u);
  EXPECT_EQ(d.r.larghezza, 20);
  EXPECT_EQ(d.r.altezza, 26);
  EXPECT_EQ(d.figli[0].r.x, 0);  // leading, not centred in the wider stack
  EXPECT_EQ(d.figli[1].r.y, 16);
}

TEST(Disposizione, LoSpaziatoreTieneIlContenutoInAlto) {
  MetricaFinta m;
  Nodo radice = Frame{.larghezzaMax = infinity,
                      .altezzaMax = infinity,
                      .allineamento = Allineamento::topLeading(),
                      .contenuto = VStack{.spaziatura = 6, .figli = {testo("ab"), Spacer{}}}};
  Disposto d = disponi(radice, {120, 100}, m);
  EXPECT_EQ(d.r.larghezza, 120);
  EXPECT_EQ(d.r.altezza, 100);
  const Disposto& pila = d.figli.at(0);
  EXPECT_EQ(pila.r.altezza, 100);  // the spacer takes what the text leaves
  EXPECT_EQ(pila.figli.at(0).r.y, 0);
  EXPECT_EQ(pila.figli.at(1).r.altezza, 84);
}

TEST(Disposizione, LaFormaSiPosaSullaLineaDiBaseDelTesto) {
  MetricaFinta m;
  Nodo radice = HStack{.allineamento = Verticale::firstTextBaseline,
                       .spaziatura = 6,
                       .figli = {Frame{.larghezza = 6, .altezza = 6, .contenuto = Circle{}}, testo("abc")}};
  Disposto d = disponi(radice, {100, 100}, m);
  const Disposto& punto = d.figli.at(0);
  const Disposto& t = d.figli.at(1);
  EXPECT_EQ(punto.r.y + punto.r.altezza, t.r.y + 8);  // a shape's baseline is its bottom edge
  EXPECT_EQ(t.r.x, 12);
  EXPECT_EQ(d.r.altezza, 10);
}

TEST(Disposizione, HStackCentratoCentraIlFiglioPiuBasso) {
  MetricaFinta m;
  Nodo radice = HStack{.allineamento = Verticale::center,
                       .spaziatura = 6,
                       .figli = {Image{.systemName = "tree"}, testo("abc")}};
  Disposto d = disponi(radice, {100, 100}, m);
  EXPECT_EQ(d.r.altezza, 12);
  EXPECT_EQ(d.figli.at(1).r.y, 1);
}

TEST(Disposizione, ITestiDividonoLaLarghezzaPrimaIlPiuStretto) {
  MetricaFinta m;
  // Offered 150: the short text (40) is served first and whole; the long one
  // (200) gets the rest less the gap.
  Nodo radice = HStack{.spaziatura = 6, .figli = {testo(std::string(40, 'x')), testo("abcdefgh")}};
  Disposto d = disponi(radice, {150, 100}, m);
  EXPECT_EQ(d.figli.at(1).r.larghezza, 40);
  EXPECT_EQ(d.figli.at(0).r.larghezza, 104);
  EXPECT_EQ(d.figli.at(0).offerta, 104);
  EXPECT_EQ(d.figli.at(1).r.x, 110);
}

TEST(Disposizione, LoSfondoCopreIlWidgetERientraIlContenuto) {
  MetricaFinta m;
  Nodo radice = ContainerBackground{.contenuto = testo("ab")};
  Disposto d = disponi(radice, {170, 170}, m);
  EXPECT_EQ(d.r.larghezza, 170);
  EXPECT_EQ(d.r.altezza, 170);
  EXPECT_EQ(d.figli.at(0).r.x, marginiContenuto);
  EXPECT_EQ(d.figli.at(0).r.y, marginiContenuto);
}

}  // namespace
