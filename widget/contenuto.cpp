#include "widget/contenuto.h"

#include "core/avvisi.h"
#include "core/sistema/tempo.h"
#include "widget/casa.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

Riga riga(const ProgettoRegistro& p) {
  return {nuovoUuid(), p.nome, sommario(p), coloreDi(coloreProgetto(p), Kit::Colore::green())};
}

}  // namespace

namespace {
std::optional<std::string>& registroScelto() {
  static std::optional<std::string> percorso;
  return percorso;
}
}  // namespace

void impostaRegistroWidget(const std::string& percorso) { registroScelto() = percorso; }

std::string registroWidget() {
  if (registroScelto()) return *registroScelto();
  // Without any home there is no registry of ours to read: "/.drumo" at the
  // root belongs to nobody.
  const std::string casa = casaVera();
  return casa.empty() ? "" : casa + "/.drumo/registro.json";
}

Voce leggi() {
  const double adesso = Sistema::adesso();
  const std::string percorso = registroWidget();
  if (percorso.empty()) return voceSpenta(adesso);
  return leggiDa(percorso, adesso);
}

// The entry shows counts and states, never a session's files: the lists of
// files are decoded thinned to their first entry, so a registry of a
// hundred thousand paths costs no string for each.
Voce leggiDa(const std::string& percorso, double adesso) { return voceDa(leggiRegistroPer(percorso, ""), adesso); }

Voce voceDa(const std::optional<Registro>& registro, double adesso) {
  if (!registro || adesso - registro->aggiornato >= freschezzaWidget) return voceSpenta(adesso);

  std::vector<const ProgettoRegistro*> progetti;
  for (const auto& [k, p] : registro->progetti) progetti.push_back(&p);
  std::stable_sort(progetti.begin(), progetti.end(),
                   [](const ProgettoRegistro* a, const ProgettoRegistro* b) { return a->nome < b->nome; });

  Voce v;
  v.date = adesso;
  v.acceso = true;
  for (const ProgettoRegistro* p : progetti) v.righe.push_back(riga(*p));
  v.titolo = titoloDrumo(*registro);
  if (v.righe.empty()) {
    v.breve = "nessuna guardia";
  } else {
    Riassunto r = riassunto(*registro);
    v.breve = std::to_string(r.alLavoro) + " · " + std::to_string(r.inAttesa);
  }
  v.colore = coloreDi(coloreDrumo(*registro), Kit::Colore::secondary());
  return v;
}

Voce voceSpenta(double adesso) { return {adesso, Kit::Colore::secondary(), "Drumo è spento", {}, false, "spento"}; }

Voce voceEsempio(double adesso) {
  return {adesso,
          Kit::Colore::green(),
          "2 al lavoro · 1 in attesa",
          {{nuovoUuid(), "negozio", "2 al lavoro · 1 in coda", Kit::Colore::yellow()}},
          true,
          "2 · 1"};
}

Kit::Colore coloreDi(std::string_view parola, Kit::Colore ripiego) {
  if (parola == "verde") return Kit::Colore::green();
  if (parola == "giallo") return Kit::Colore::yellow();
  if (parola == "rosso") return Kit::Colore::red();
  return ripiego;
}

std::string nuovoUuid() {
  // A device of its own per call: the platform may ask from several threads.
  std::random_device caso;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t x = caso();
    for (int j = 0; j < 4; ++j) b[i + j] = static_cast<unsigned char>(x >> (8 * j));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  char testo[37];
  std::snprintf(testo, sizeof testo, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return testo;
}

Json codifica(const Voce& voce) {
  Json righe = Json::array();
  for (const auto& r : voce.righe)
    righe.push_back({{"colore", Kit::nomeColore(r.colore)}, {"nome", r.nome}, {"testo", r.testo}});
  return {{"acceso", voce.acceso},
          {"colore", Kit::nomeColore(voce.colore)},
          {"data", voce.date},
          {"righe", righe},
          {"titolo", voce.titolo}};
}
