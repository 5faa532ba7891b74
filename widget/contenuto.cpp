#include "widget/contenuto.h"

#include "core/avvisi.h"
#include "core/sistema/tempo.h"
#include "widget/casa.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

namespace {

const std::string separatore = " · ";

std::string unite(const std::vector<std::string>& parti) {
  std::string r;
  for (size_t i = 0; i < parti.size(); ++i) {
    if (i) r += separatore;
    r += parti[i];
  }
  return r;
}

Riga riga(const ProgettoRegistro& p, double aggiornato) {
  // The line's colour is the colour of a registry holding this project alone.
  Registro solo;
  solo.aggiornato = aggiornato;
  solo.progetti[""] = p;
  return {nuovoUuid(), p.nome, sommario(p), coloreDi(coloreDrumo(solo), Kit::Colore::green())};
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
  for (const ProgettoRegistro* p : progetti) v.righe.push_back(riga(*p, registro->aggiornato));
  if (v.righe.empty()) {
    v.titolo = "Nessuna guardia accesa";
    v.breve = "nessuna guardia";
  } else {
    Riassunto r = riassunto(*registro);
    v.titolo = std::to_string(r.alLavoro) + " al lavoro" + separatore + std::to_string(r.inAttesa) + " in attesa";
    v.breve = std::to_string(r.alLavoro) + separatore + std::to_string(r.inAttesa);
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

std::string sommario(const ProgettoRegistro& p) {
  int alLavoro = 0;
  std::set<std::string> guasti;
  for (const auto& s : p.sessioni) {
    if (s.stato == StatoSessione::lavora) ++alLavoro;
    if (s.stato == StatoSessione::daSistemare) guasti.insert(s.ramo);
  }
  std::vector<std::string> parti = {std::to_string(alLavoro) + " al lavoro"};
  if (!p.coda.empty()) parti.push_back(std::to_string(p.coda.size()) + " in coda");
  if (!guasti.empty()) parti.push_back(std::to_string(guasti.size()) + " da sistemare");
  if (!p.raccolta.empty()) parti.push_back(std::to_string(p.raccolta.size()) + " pronti");
  if (!p.previsti.empty()) parti.push_back("scontro in arrivo");
  if (p.budget > 0 && p.spesaOggi > p.budget) parti.push_back("budget superato");
  return unite(parti);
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
