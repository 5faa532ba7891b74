#include "widget/barra.h"

LineaBarra lineaBarra(const Voce& voce) {
  LineaBarra l;
  l.testo = "Drumo " + voce.breve;
  for (const auto& r : voce.righe) {
    if (!l.suggerimento.empty()) l.suggerimento += '\n';
    l.suggerimento += r.nome + ": " + r.testo;
  }
  if (l.suggerimento.empty()) l.suggerimento = voce.titolo;
  l.classe = Kit::nomeColore(voce.colore);
  return l;
}

Json codifica(const LineaBarra& linea) {
  return {{"class", linea.classe}, {"text", linea.testo}, {"tooltip", linea.suggerimento}};
}
