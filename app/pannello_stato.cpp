#include "app/pannello_stato.h"

#include "app/candidati.h"
#include "app/diario.h"
#include "app/impostazioni_agente.h"

#include "cli/prenotazioni.h"
#include "cli/vigile.h"
#include "core/avvisi.h"
#include "core/dove.h"
#include "core/sistema/piattaforma.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

int64_t secondiDa(double prima, double adesso) {
  double d = adesso - prima;
  if (!(d > 0)) return 0;
  return d > 1e15 ? int64_t(1e15) : int64_t(d);
}

Json sessione(const Sessione& s, int64_t ritardo, const std::map<std::string, bool>& sandbox) {
  Json scontro = nullptr;
  if (s.scontro) scontro = {{"con", s.scontro->con}, {"file", s.scontro->file}};
  // Only the age in words: the seconds change at every pass, the words once a
  // minute, and the page is sent again only when its document changes.
  const int64_t eta = s.eta + ritardo;
  return {{"ramo", s.ramo},       {"cartella", s.cartella}, {"stato", testoStato(s.stato)},
          {"etichetta", Vigile::stati.at(s.stato)},
          {"etaTesto", Vigile::quanto(eta)},                 {"file", s.file},
          {"sporchi", s.sporchi}, {"nota", s.nota},         {"scontro", scontro},
          {"remoto", s.remoto},
          {"aspetta", s.aspetta ? Json(*s.aspetta) : Json(nullptr)},
          // null: the agent's settings are not Drumo's, so nobody knows.
          {"sandbox", sandbox.count(s.cartella) ? Json(sandbox.at(s.cartella)) : Json(nullptr)}};
}

Json regole(const ImpostazioniProgetto& i) {
  return {{"verifica", i.verifica}, {"riservati", i.riservati}, {"protetti", i.protetti}, {"budget", i.budget}};
}

Json progetto(const std::string& chiave, const std::string& nome, const ProgettoRegistro* p,
              const ImpostazioniProgetto& imp, const Json& diario, const Json& verifiche, double aggiornato,
              double adesso, const FontiPannello& f) {
  Json o;
  o["chiave"] = chiave;
  o["nome"] = nome;
  o["guardia"] = imp.guardia;
  o["guardiaGit"] = imp.guardiaGit;
  o["sandbox"] = imp.sandbox.value_or(f.sandboxQui);
  o["regole"] = regole(imp);
  // The verifications before the last one, newest first, each with its output.
  o["verifichePrima"] = Json::array();
  if (verifiche.is_array())
    for (auto it = verifiche.rbegin(); it != verifiche.rend(); ++it) {
      if (it == verifiche.rbegin()) continue;  // the last one is the registry's
      // Journal lines are read as they are: a member of another type is empty.
      auto campo = [&](const char* k) {
        auto v = it->find(k);
        return v != it->end() && v->is_string() ? v->get<std::string>() : std::string();
      };
      const auto q = it->find("quando");
      o["verifichePrima"].push_back(
          {{"ramo", campo("ramo")},
           {"comando", campo("comando")},
           {"esito", campo("esito")},
           {"fallita", campo("esito") == "fallita"},
           {"quandoTesto", Vigile::quanto(secondiDa(q != it->end() && q->is_number() ? q->get<double>() : 0, adesso))},
           {"uscita", campo("uscita")}});
    }
  o["diario"] = nullptr;
  if (diario.is_array() && !diario.empty()) {
    // Newest first: a panel kept open is read from the top.
    Json eventi = Json::array();
    for (auto it = diario.rbegin(); it != diario.rend(); ++it)
      eventi.push_back({{"tipo", it->value("tipo", "")}, {"testo", Diario::testo(*it)}});
    o["diario"] = eventi;
  }
  if (!p) {
    o["registrato"] = false;
    o["colore"] = "spento";
    o["sommario"] = "";
    return o;
  }
  const int64_t ritardo = secondiDa(aggiornato, adesso);
  o["registrato"] = true;
  o["colore"] = coloreProgetto(*p);
  o["sommario"] = sommario(*p);
  o["tronco"] = p->tronco;
  Json sessioni = Json::array();
  for (const auto& s : p->sessioni) sessioni.push_back(sessione(s, ritardo, f.sandbox));
  o["sessioni"] = sessioni;
  Json sovrapposizioni = Json::array();
  for (const auto& s : p->sovrapposizioni) sovrapposizioni.push_back({{"file", s.file}, {"rami", s.rami}});
  o["sovrapposizioni"] = sovrapposizioni;
  Json previsti = Json::array();
  for (const auto& c : p->previsti) previsti.push_back({{"rami", c.rami}, {"file", c.file}});
  o["previsti"] = previsti;
  Json cicatrici = Json::array();
  for (const auto& c : p->cicatrici)
    cicatrici.push_back({{"file", c.file},
                         {"volte", c.volte},
                         {"rami", c.rami},
                         {"ultimoTesto", Vigile::quanto(secondiDa(c.ultimo, adesso))}});
  o["cicatrici"] = cicatrici;
  o["coda"] = p->coda;
  o["raccolta"] = p->raccolta;
  o["verifica"] = nullptr;
  if (p->verifica)
    o["verifica"] = {{"comando", p->verifica->comando},
                     {"esito", p->verifica->esito},
                     {"fallita", p->verifica->esito == "fallita"},
                     {"quandoTesto", Vigile::quanto(secondiDa(p->verifica->quando, adesso))},
                     {"uscita", p->verifica->uscita}};
  Json prenotazioni = Json::array();
  for (const auto& r : p->prenotazioni) {
    const double scade = r.quando + Prenotazioni::durata - adesso;
    prenotazioni.push_back({{"ramo", r.ramo},
                            {"file", r.file},
                            {"quandoTesto", Vigile::quanto(secondiDa(r.quando, adesso))},
                            {"scadeTesto", traQuanto(scade > 0 ? int64_t(scade) : 0)}});
  }
  o["prenotazioni"] = prenotazioni;
  o["semaforo"] = nullptr;
  if (p->semaforo)
    o["semaforo"] = {{"ramo", p->semaforo->ramo},
                     {"cosa", p->semaforo->cosa},
                     {"pid", p->semaforo->pid},
                     {"quandoTesto", Vigile::quanto(secondiDa(p->semaforo->quando, adesso))}};
  o["budget"] = p->budget;
  o["spesaOggi"] = p->spesaOggi;
  o["oltreBudget"] = p->budget > 0 && p->spesaOggi > p->budget;
  return o;
}

}  // namespace

DiariLetti::Letto& DiariLetti::letto(const std::string& progetto, const Piattaforma::IdentitaFile& identita) {
  auto& l = letti_[progetto];
  if (!(l.identita == identita) || l.eventi.is_null()) {
    l.identita = identita;
    l.eventi = Json::array();
    l.verifiche = Json::array();
    // The whole journal, once per change of it, for the verifications of
    // the day that are older than its latest events.
    auto tutti = Diario::leggi(progetto);
    std::vector<const Json*> verifiche;
    for (const auto& e : tutti)
      if (e.value("tipo", "") == "verifica") verifiche.push_back(&e);
    const size_t da = verifiche.size() > verificheTenute ? verifiche.size() - verificheTenute : 0;
    for (size_t i = da; i < verifiche.size(); ++i) l.verifiche.push_back(*verifiche[i]);
    const size_t ultimi = tutti.size() > 50 ? tutti.size() - 50 : 0;
    for (size_t i = ultimi; i < tutti.size(); ++i) l.eventi.push_back(std::move(tutti[i]));
  }
  return l;
}

Json DiariLetti::di(const std::string& progetto) {
  const auto identita = Piattaforma::identita(Diario::file(progetto));
  if (!identita) return Json(nullptr);
  std::lock_guard blocco(mutex_);
  return letto(progetto, *identita).eventi;
}

Json DiariLetti::verifiche(const std::string& progetto) {
  const auto identita = Piattaforma::identita(Diario::file(progetto));
  if (!identita) return Json::array();
  std::lock_guard blocco(mutex_);
  return letto(progetto, *identita).verifiche;
}

std::string traQuanto(int64_t secondi) {
  if (secondi < 60) return "tra meno di un minuto";
  if (secondi < 120) return "tra 1 minuto";
  if (secondi < 3600) return "tra " + std::to_string(secondi / 60) + " minuti";
  if (secondi < 7200) return "tra 1 ora";
  return "tra " + std::to_string(secondi / 3600) + " ore";
}

Json statoPannello(const FontiPannello& f) {
  const bool fresco = f.registro && f.adesso - f.registro->aggiornato <= Vigile::scadenza;
  struct Voce {
    std::string chiave;
    const ProgettoRegistro* registrato;
    std::string nome;
  };
  std::vector<Voce> voci;
  if (f.registro)
    for (const auto& [k, p] : f.registro->progetti) voci.push_back({k, &p, p.nome});
  for (const auto& [k, _] : f.impostazioni)
    if (!f.registro || !f.registro->progetti.count(k))
      voci.push_back({k, nullptr, k.substr(k.rfind('/') + 1)});  // npos + 1 is 0: no slash, the key is the name
  // The widget's order: by name, plain string order.
  std::stable_sort(voci.begin(), voci.end(), [](const Voce& a, const Voce& b) { return a.nome < b.nome; });

  Json progetti = Json::array();
  const double aggiornato = f.registro ? f.registro->aggiornato : 0;
  for (const auto& v : voci) {
    auto imp = f.impostazioni.find(v.chiave);
    ImpostazioniProgetto impostazioni = imp != f.impostazioni.end() ? imp->second : ImpostazioniProgetto{};
    if (imp == f.impostazioni.end() && v.registrato) impostazioni.guardia = v.registrato->guardia;
    auto d = f.diario.find(v.chiave);
    auto ver = f.verifiche.find(v.chiave);
    progetti.push_back(progetto(v.chiave, v.nome, v.registrato, impostazioni, d != f.diario.end() ? d->second : Json(nullptr),
                                ver != f.verifiche.end() ? ver->second : Json::array(), aggiornato, f.adesso, f));
    // The verifications running: which branches each holds, since when, its last lines.
    Json inCorso = Json::array();
    if (auto c = f.inCorso.find(v.chiave); c != f.inCorso.end() && c->second.is_array())
      for (const auto& e : c->second) {
        if (!e.is_object()) continue;
        const Json inizio = e.value("inizio", Json(0.0));
        inCorso.push_back({{"rami", e.value("rami", Json::array())},
                           {"daTesto", Vigile::quanto(secondiDa(inizio.is_number() ? inizio.get<double>() : 0, f.adesso))},
                           {"uscita", e.value("uscita", Json(""))}});
      }
    progetti.back()["inCorso"] = inCorso;
  }
  Json o;
  o["progetti"] = progetti;
  o["acceso"] = fresco;
  o["aggiornatoTesto"] = f.registro ? Vigile::quanto(secondiDa(f.registro->aggiornato, f.adesso)) : "";
  o["titolo"] = f.registro ? titoloDrumo(*f.registro) : "In attesa del primo giro di DrumoApp";
  o["colore"] = f.registro && fresco ? coloreDrumo(*f.registro) : "spento";
  // The page's title carries a mark while anyone waits for the person.
  o["aspettanoTe"] = f.registro && fresco ? riassunto(*f.registro).aspettanoTe : 0;
  return o;
}

FontiPannello leggiFontiPannello(double adesso, DiariLetti& diari, std::shared_ptr<const Registro> registro) {
  FontiPannello f;
  f.adesso = adesso;
  if (registro)
    f.registro = *registro;
  else
    f.registro = leggiRegistro();
  const Json config = Dove::leggiJSON(Dove::config());
  if (auto p = config.find("progetti"); p != config.end() && p->is_object())
    for (auto it = p->begin(); it != p->end(); ++it) {
      f.impostazioni[it.key()] = Impostazioni::leggi(it.key());
      f.diario[it.key()] = diari.di(it.key());
      f.verifiche[it.key()] = diari.verifiche(it.key());
      f.inCorso[it.key()] = Candidati::leggi(it.key())["inCorso"];
    }
  f.sandboxQui = ImpostazioniAgente::sandboxDisponibile();
  if (f.registro)
    for (const auto& [_, p] : f.registro->progetti)
      for (const auto& s : p.sessioni)
        if (auto acceso = ImpostazioniAgente::sandboxDi(s.cartella)) f.sandbox[s.cartella] = *acceso;
  return f;
}
