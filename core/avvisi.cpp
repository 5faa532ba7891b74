#include "core/avvisi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

Avviso::Avviso(std::string titolo, std::string testo, std::string chiave)
    : titolo(std::move(titolo)), testo(std::move(testo)), chiave(std::move(chiave)) {}

namespace {

std::string unite(const std::vector<std::string>& parti, const std::string& separatore) {
  std::string r;
  for (size_t i = 0; i < parti.size(); ++i) {
    if (i) r += separatore;
    r += parti[i];
  }
  return r;
}

// Sized first: a spending of 1e300 dollars is absurd but must not be cut.
std::string formatta(const char* formato, double valore) {
  int misura = std::snprintf(nullptr, 0, formato, valore);
  if (misura <= 0) return "";
  std::string r(size_t(misura) + 1, '\0');
  std::snprintf(r.data(), r.size(), formato, valore);
  r.resize(size_t(misura));
  return r;
}

std::string importo(double dollari) { return formatta("$%.2f", dollari); }

// Days since 1970, in UTC. Formatted from the truncated double, so a stamp
// far outside the range of an integer still gives a key.
std::string giorno(double aggiornato) {
  double d = std::trunc(aggiornato / 86400);
  if (d == 0) d = 0;  // no "-0" for a stamp just before 1970
  return formatta("%.0f", d);
}

bool superato(const ProgettoRegistro& p) { return p.budget > 0 && p.spesaOggi > p.budget; }

bool daSistemare(const Sessione& s) { return s.stato == StatoSessione::daSistemare; }

// What the headline and a project's line count: the sessions at work, and
// the branches to fix, each branch once however many sessions it has.
struct Conti {
  int alLavoro = 0;
  size_t guasti = 0;
  int aspettano = 0;
};

Conti conti(const ProgettoRegistro& p) {
  Conti c;
  std::set<std::string> guasti;
  for (const auto& s : p.sessioni) {
    if (s.stato == StatoSessione::lavora) ++c.alLavoro;
    if (s.aspetta) ++c.aspettano;
    if (daSistemare(s)) guasti.insert(s.ramo);
  }
  c.guasti = guasti.size();
  return c;
}

template <class Lista, class Valore>
bool contiene(const Lista& lista, const Valore& valore) {
  return std::find(lista.begin(), lista.end(), valore) != lista.end();
}

void avvisiProgetto(const std::string& k, const ProgettoRegistro& p, const ProgettoRegistro* v,
                    const std::string& oggi, const std::string& aggiornato, std::vector<Avviso>& fuori) {
  const std::string& n = p.nome;

  for (const auto& s : p.sovrapposizioni) {
    if (v && contiene(v->sovrapposizioni, s)) continue;
    fuori.emplace_back("Due agenti sullo stesso file", n + ": " + unite(s.rami, " e ") + " toccano " + s.file,
                       "urto|" + k + "|" + s.file + "|" + unite(s.rami, ","));
  }

  for (const auto& c : p.previsti) {
    if (v && contiene(v->previsti, c)) continue;
    fuori.emplace_back("Scontro in arrivo",
                       n + ": " + unite(c.rami, " e ") + " si scontreranno su " + unite(c.file, ", "),
                       "previsto|" + k + "|" + unite(c.rami, ",") + "|" + unite(c.file, ","));
  }

  for (const auto& s : p.sessioni) {
    if (!daSistemare(s)) continue;
    if (v && std::any_of(v->sessioni.begin(), v->sessioni.end(),
                         [&](const Sessione& w) { return w.ramo == s.ramo && daSistemare(w); }))
      continue;
    std::string testo = s.scontro && !s.scontro->con.empty()
                            ? n + ": " + s.ramo + " non si unisce, si scontra con " + s.scontro->con
                            : n + ": " + s.ramo + " non supera la verifica";
    fuori.emplace_back("Un ramo è da sistemare", std::move(testo), "guasto|" + k + "|" + s.ramo);
  }

  if (superato(p) && !(v && superato(*v)))
    fuori.emplace_back("Budget superato",
                       n + ": oggi gli agenti hanno speso " + importo(p.spesaOggi) + ", il tetto è " +
                           importo(p.budget),
                       "budget|" + k + "|" + oggi);

  if (!p.raccolta.empty() && !(v && !v->raccolta.empty())) {
    size_t quanti = p.raccolta.size();
    fuori.emplace_back("La raccolta è pronta",
                       n + ": la raccolta ha " + std::to_string(quanti) + " ram" +
                           (quanti == 1 ? "o pronto" : "i pronti") + " per il tronco",
                       "raccolta|" + k + "|" + unite(p.raccolta, ","));
  }

  // Every session that began to wait since the last look, in one notification.
  std::vector<std::string> chi, cartelle;
  for (const auto& s : p.sessioni) {
    if (!s.aspetta) continue;
    if (v && std::any_of(v->sessioni.begin(), v->sessioni.end(),
                         [&](const Sessione& w) { return w.cartella == s.cartella && w.aspetta; }))
      continue;
    chi.push_back(s.ramo + " " + *s.aspetta);
    cartelle.push_back(s.cartella);
  }
  if (!chi.empty())
    fuori.emplace_back(titoloAttesa, n + ": " + unite(chi, ", "),
                       "attesa|" + k + "|" + unite(cartelle, ",") + "|" + aggiornato);
}

}  // namespace

std::vector<Avviso> avvisi(const Registro& prima, const Registro& dopo) {
  std::vector<Avviso> fuori;
  const std::string oggi = giorno(dopo.aggiornato);
  // A wait is an event of its moment: the same sessions waiting again later
  // are a new one.
  const std::string aggiornato = formatta("%.3f", dopo.aggiornato);
  // The map already walks its keys in plain string order.
  for (const auto& [k, p] : dopo.progetti) {
    auto it = prima.progetti.find(k);
    avvisiProgetto(k, p, it == prima.progetti.end() ? nullptr : &it->second, oggi, aggiornato, fuori);
  }
  return fuori;
}

std::string coloreDrumo(const Registro& registro) {
  using Regola = bool (*)(const ProgettoRegistro&);
  // Each rule is tried over every project before the next one.
  static const std::pair<Regola, const char*> regole[] = {
      {[](const ProgettoRegistro& p) {
         return std::any_of(p.sessioni.begin(), p.sessioni.end(), daSistemare) ||
                (p.verifica && p.verifica->esito == "fallita") || superato(p);
       },
       "rosso"},
      {[](const ProgettoRegistro& p) {
         return !p.coda.empty() || !p.previsti.empty() || !p.sovrapposizioni.empty();
       },
       "giallo"},
      {[](const ProgettoRegistro& p) {
         return std::any_of(p.sessioni.begin(), p.sessioni.end(),
                            [](const Sessione& s) { return s.stato == StatoSessione::lavora; }) ||
                !p.raccolta.empty();
       },
       "verde"},
  };
  for (const auto& [regola, parola] : regole)
    for (const auto& [k, p] : registro.progetti)
      if (regola(p)) return parola;
  return "spento";
}

Riassunto riassunto(const Registro& registro) {
  Riassunto r;
  for (const auto& [k, p] : registro.progetti) {
    const Conti c = conti(p);
    r.alLavoro += c.alLavoro;
    r.inAttesa += int(p.coda.size() + c.guasti);
    r.aspettanoTe += c.aspettano;
  }
  return r;
}

std::string coloreProgetto(const ProgettoRegistro& progetto) {
  Registro solo;
  solo.progetti[""] = progetto;
  return coloreDrumo(solo);
}

std::string sommario(const ProgettoRegistro& p) {
  const Conti c = conti(p);
  std::vector<std::string> parti = {std::to_string(c.alLavoro) + " al lavoro"};
  if (c.aspettano) parti.push_back(std::to_string(c.aspettano) + (c.aspettano == 1 ? " aspetta te" : " aspettano te"));
  if (!p.coda.empty()) parti.push_back(std::to_string(p.coda.size()) + " in coda");
  if (c.guasti) parti.push_back(std::to_string(c.guasti) + " da sistemare");
  if (!p.raccolta.empty())
    parti.push_back(std::to_string(p.raccolta.size()) + (p.raccolta.size() == 1 ? " pronto" : " pronti"));
  if (!p.previsti.empty()) parti.push_back("scontro in arrivo");
  if (superato(p)) parti.push_back("budget superato");
  return unite(parti, " · ");
}

std::string titoloDrumo(const Registro& registro) {
  if (registro.progetti.empty()) return "Nessuna guardia accesa";
  Riassunto r = riassunto(registro);
  std::string titolo = std::to_string(r.alLavoro) + " al lavoro · " + std::to_string(r.inAttesa) + " in attesa";
  if (r.aspettanoTe)
    titolo += " · " + std::to_string(r.aspettanoTe) + (r.aspettanoTe == 1 ? " aspetta te" : " aspettano te");
  return titolo;
}
