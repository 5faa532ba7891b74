#include "widget/barra.h"

#include <gtest/gtest.h>

namespace {

constexpr double adesso = 1700000000;

Sessione sessione(const std::string& ramo, StatoSessione stato) {
  Sessione s;
  s.id = "id-" + ramo;
  s.ramo = ramo;
  s.cartella = "/w/" + ramo;
  s.radice = "/p";
  s.stato = stato;
  return s;
}

ProgettoRegistro progetto(const std::string& nome, std::vector<Sessione> sessioni) {
  ProgettoRegistro p;
  p.nome = nome;
  p.tronco = "main";
  p.guardia = true;
  p.sessioni = std::move(sessioni);
  return p;
}

// The bar's line for each colour the widget can take, from a registry through
// the widget's own content.
TEST(Barra, LaRigaPerOgniStato) {
  ProgettoRegistro lavora = progetto("negozio", {sessione("a", StatoSessione::lavora)});
  ProgettoRegistro inCoda = progetto("cassa", {sessione("b", StatoSessione::lavora), sessione("c", StatoSessione::inCoda)});
  inCoda.coda = {"c"};
  ProgettoRegistro rotto = progetto("magazzino", {sessione("d", StatoSessione::daSistemare)});

  struct Caso {
    const char* nome;
    std::optional<Registro> registro;
    LineaBarra attesa;
  };
  auto registro = [](std::vector<ProgettoRegistro> progetti, double aggiornato = adesso) {
    Registro r;
    r.aggiornato = aggiornato;
    for (size_t i = 0; i < progetti.size(); ++i) r.progetti["/p" + std::to_string(i)] = progetti[i];
    return std::optional<Registro>(r);
  };
  const std::vector<Caso> casi = {
      // No application running: the bar must say so, not show old counts.
      {"spento", std::nullopt, {"Drumo spento", "Drumo è spento", "secondary"}},
      {"registro vecchio", registro({lavora}, adesso - 180), {"Drumo spento", "Drumo è spento", "secondary"}},
      // Running but watching nothing: the tooltip still says something.
      {"nessun progetto", registro({}), {"Drumo nessuna guardia", "Nessuna guardia accesa", "secondary"}},
      {"verde", registro({lavora}), {"Drumo 1 · 0", "negozio: 1 al lavoro", "green"}},
      {"giallo", registro({lavora, inCoda}),
       {"Drumo 2 · 1", "cassa: 1 al lavoro · 1 in coda\nnegozio: 1 al lavoro", "yellow"}},
      // Red wins over the others, and every project keeps its own line.
      {"rosso", registro({inCoda, rotto}),
       {"Drumo 1 · 2", "cassa: 1 al lavoro · 1 in coda\nmagazzino: 0 al lavoro · 1 da sistemare", "red"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(lineaBarra(voceDa(c.registro, adesso)), c.attesa);
  }
  // The gallery's sample reads as its headline does.
  EXPECT_EQ(lineaBarra(voceEsempio(adesso)).testo, "Drumo 2 · 1");
}

TEST(Barra, UnOggettoConLeTreChiavi) {
  LineaBarra l{"Drumo 1 · 0", "a: \"1\" al lavoro\nb: 0", "green"};
  EXPECT_EQ(JsonTesto::compatto(codifica(l)),
            R"({"class":"green","text":"Drumo 1 · 0","tooltip":"a: \"1\" al lavoro\nb: 0"})");
}

}  // namespace
