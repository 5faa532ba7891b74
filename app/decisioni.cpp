#include "app/decisioni.h"

#include "core/nomi.h"
#include "core/pronti.h"
#include "core/sistema/testo.h"

#include <algorithm>
#include <charconv>

namespace Decisioni {
namespace {

bool contiene(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

std::string elencati(const std::vector<std::string>& voci) {
  std::string r;
  for (const auto& v : voci) r += (r.empty() ? "" : ", ") + v;
  return r;
}

std::vector<SessioneVista> viste(const std::string& radice, const std::vector<Worktree>& worktree,
                                 const std::map<std::string, double>& attivita, double ora) {
  std::vector<SessioneVista> v;
  for (const auto& w : worktree) {
    if (w.spoglio || Unione::dellApplicazione(radice, w.percorso) || w.ramo == Nomi::ramoRaccolta) continue;
    auto a = attivita.find(w.percorso);
    double ultimo = a == attivita.end() ? 0 : a->second;
    int64_t eta = ultimo > 0 ? std::max<int64_t>(0, int64_t(ora - ultimo)) : 0;
    v.push_back(SessioneVista{w.percorso, w.percorso, w.ramo, eta, ""});
  }
  return v;
}

double dichiarato(const Json& pronti, const std::string& ramo) {
  if (!pronti.is_object()) return 0;
  auto d = pronti.find(ramo);
  if (d == pronti.end() || !d->is_object()) return 0;
  auto q = d->find("quando");
  return q != d->end() && q->is_number() ? q->get<double>() : 0;
}

std::map<std::string, double> momenti(const Json& pronti) {
  std::map<std::string, double> m;
  for (const auto& ramo : Pronti::ordineDi(pronti)) m[ramo] = dichiarato(pronti, ramo);
  return m;
}

std::string testaAl(std::string_view reflog, double quando) {
  for (const auto& riga : Sistema::pezzi(reflog, '\n')) {
    // "<commit> refs/heads/<ramo>@{<seconds>}"
    auto spazio = riga.find(' ');
    auto apre = riga.rfind("@{");
    if (spazio == std::string::npos || apre == std::string::npos || riga.back() != '}') continue;
    double momento = 0;
    const char* inizio = riga.data() + apre + 2;
    const char* fine = riga.data() + riga.size() - 1;
    auto [fatto, errore] = std::from_chars(inizio, fine, momento);
    if (errore != std::errc() || fatto != fine) continue;
    // The reflog keeps whole seconds: an entry of the declaration's own second counts as before it.
    if (momento <= quando) return riga.substr(0, spazio);
  }
  return "";
}

std::map<std::string, Dichiarazione> dichiarazioni(const IstantaneaProgetto& ist) {
  std::map<std::string, Dichiarazione> r;
  for (const auto& [ramo, quando] : momenti(ist.pronti)) {
    // A declaration that names its commit covers exactly that one.
    if (std::string testa = Pronti::testaDi(ist.pronti, ramo); !testa.empty())
      r[ramo] = {quando, testa};
    else if (auto d = ist.stato.dichiarati.find(ramo); d != ist.stato.dichiarati.end() && d->second.quando == quando)
      r[ramo] = d->second;
    else if (auto v = ist.alDichiarare.find(ramo);
             v != ist.alDichiarare.end() && v->second.quando == quando && !v->second.testa.empty())
      r[ramo] = v->second;
    else if (auto p = ist.punte.find(ramo); p != ist.punte.end())
      r[ramo] = {quando, p->second};
    else
      r[ramo] = {quando, ""};
  }
  return r;
}

std::vector<Coppia> coppie(const ProgettoRegistro& voce) {
  std::vector<const Sessione*> vivi;
  for (const auto& s : voce.sessioni) {
    if (s.stato == StatoSessione::unito || s.ramo == voce.tronco || s.file.empty() || s.testa.empty()) continue;
    if (std::none_of(vivi.begin(), vivi.end(), [&](const Sessione* v) { return v->ramo == s.ramo; }))
      vivi.push_back(&s);
  }
  std::vector<Coppia> r;
  for (size_t i = 0; i < vivi.size(); ++i)
    for (size_t j = i + 1; j < vivi.size(); ++j) {
      const Sessione& a = *vivi[i];
      const Sessione& b = *vivi[j];
      if (!a.remoto.empty() && !b.remoto.empty()) continue;
      bool comune = std::any_of(a.file.begin(), a.file.end(), [&](const std::string& f) { return contiene(b.file, f); });
      if (!comune) continue;
      r.push_back({std::min(a.testa, b.testa) + " " + std::max(a.testa, b.testa), a.ramo, b.ramo, a.testa, b.testa});
    }
  return r;
}

Previsioni previsioni(const std::vector<Coppia>& coppie,
                      const std::map<std::string, std::vector<std::string>>& ricordati,
                      const std::map<std::string, std::optional<std::vector<std::string>>>& chiesti) {
  Previsioni p;
  for (const auto& c : coppie) {
    std::optional<std::vector<std::string>> file;
    if (auto r = ricordati.find(c.chiave); r != ricordati.end())
      file = r->second;
    else if (auto q = chiesti.find(c.chiave); q != chiesti.end())
      file = q->second;
    if (!file) continue;
    p.cache[c.chiave] = *file;
    if (!file->empty())
      p.previsti.push_back(ScontroPrevisto{{std::min(c.ramoA, c.ramoB), std::max(c.ramoA, c.ramoB)}, *file});
  }
  return p;
}

std::string perche(const std::string& codice) {
  if (codice == "permesso") return "chiede un permesso";
  if (codice == "domanda") return "ti fa una domanda";
  if (codice == "turno") return "ha finito il turno";
  return "aspetta sul prompt";
}

void segnaAttese(ProgettoRegistro& voce, const Json& attese, const std::map<std::string, double>& attivita) {
  if (!attese.is_object()) return;
  auto dentro = [](const std::string& cartella, const std::string& cwd) {
    return !cartella.empty() && (cwd == cartella || (cwd.starts_with(cartella) && cwd[cartella.size()] == '/'));
  };
  // Written by hooks of any version: a member of another type counts as absent.
  auto testo = [](const Json& a, const char* chiave) {
    auto v = a.find(chiave);
    return v != a.end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  for (const auto& [_, a] : attese.items()) {
    if (!a.is_object()) continue;
    const std::string cwd = testo(a, "cwd");
    const std::string radice = testo(a, "radice");
    auto q = a.find("quando");
    const double quando = q != a.end() && q->is_number() ? q->get<double>() : 0;
    Sessione* scelta = nullptr;
    for (auto& s : voce.sessioni) {
      if (!s.remoto.empty()) continue;
      if (!radice.empty() ? s.radice == radice : dentro(s.cartella, cwd))
        if (!scelta || s.cartella.size() > scelta->cartella.size()) scelta = &s;
    }
    if (!scelta) continue;
    // The file times have whole-second steps: a change in the wait's own
    // second counts as before it.
    if (auto t = attivita.find(scelta->cartella); t != attivita.end() && t->second > quando + 1) continue;
    scelta->aspetta = perche(testo(a, "perche"));
  }
}

ProgettoRegistro voceLocale(const IstantaneaProgetto& ist) {
  ProgettoRegistro voce = ist.raccolto;
  voce.previsti.clear();
  // The main worktree is no agent while it sits clean on the trunk, the rules
  // the panel saved there apart: those are the person's to commit.
  std::erase_if(voce.sessioni, [&](const Sessione& s) {
    return s.cartella == ist.radice && s.ramo == voce.tronco &&
           (s.sporchi.empty() || s.sporchi == std::vector<std::string>{RegoleFile::nome});
  });

  const auto ordine = Pronti::ordineDi(ist.pronti);
  std::vector<std::string> uniti;
  std::map<std::string, Scontro> daSistemare;
  for (const auto& ramo : ordine) {
    if (contiene(ist.coperti, ramo)) {
      uniti.push_back(ramo);
    } else if (auto f = ist.stato.falliti.find(ramo);
               f != ist.stato.falliti.end() && f->second.dichiarato == dichiarato(ist.pronti, ramo)) {
      daSistemare[ramo] = f->second.scontro;
    }
  }
  Raccoglitore::applicaCoda(voce, ordine, uniti, daSistemare);
  // Commits made after a declaration are work like any other until they are
  // declared: the branch's session is at work, not waiting or merged.
  const auto coperte = dichiarazioni(ist);
  bool cambiate = false;
  for (auto& s : voce.sessioni) {
    if (s.stato != StatoSessione::unito && s.stato != StatoSessione::inCoda) continue;
    auto d = coperte.find(s.ramo);
    if (d == coperte.end() || d->second.testa.empty() || s.testa.empty() || s.testa == d->second.testa) continue;
    s.stato = s.eta >= 25 ? StatoSessione::fermo : StatoSessione::lavora;
    cambiate = true;
  }
  if (cambiate) voce.sovrapposizioni = sovrapposizioni(voce.sessioni);
  // Edits not saved yet are work in progress, however long ago the last one
  // was: an agent thinking over them is at work, not stopped.
  for (auto& s : voce.sessioni)
    if (s.stato == StatoSessione::fermo && !s.sporchi.empty()) s.stato = StatoSessione::lavora;

  voce.riservati = ist.impostazioni.riservati;
  voce.distruttivi = ist.impostazioni.distruttivi ? std::optional(true) : std::nullopt;
  voce.budget = ist.impostazioni.budget;
  voce.spesaOggi = ist.spesaOggi;
  voce.semaforo = ist.semaforo;
  voce.prenotazioni = ist.prenotazioni;
  voce.verifica = ist.stato.verifica;
  voce.cicatrici = ist.stato.cicatrici;
  segnaAttese(voce, ist.attese, ist.attivita);
  return voce;
}

bool inSquadra(const IstantaneaProgetto& ist) {
  return ist.impostazioni.guardia && ist.impostazioni.squadra && !ist.macchina.empty();
}

ProgettoRegistro voceSenzaPrevisti(const IstantaneaProgetto& ist) {
  ProgettoRegistro voce = voceLocale(ist);
  if (inSquadra(ist)) Squadra::unisci(voce, ist.compagni, ist.macchina, ist.ora);
  return voce;
}

AzioneHook hook(bool voluti, bool installati) {
  if (voluti == installati) return AzioneHook::niente;
  return voluti ? AzioneHook::installa : AzioneHook::togli;
}

Decisione decidi(const IstantaneaProgetto& ist) {
  Decisione d;
  d.voce = voceLocale(ist);
  if (!ist.regoleScartate.empty()) {
    const std::string quali = elencati(ist.regoleScartate);
    d.daDire.emplace_back("regole|" + ist.radice + "|" + quali, "nelle regole di " + ist.radice + "/" +
                                                                   RegoleFile::nome + " non posso usare " + quali +
                                                                   ": valgono le impostazioni di DrumoApp.");
  }
  if (inSquadra(ist)) {
    d.documento = Squadra::documento(ist.macchina, ist.ora, d.voce);
    for (const auto& [chi, rami] : Squadra::unisci(d.voce, ist.compagni, ist.macchina, ist.ora))
      for (const auto& ramo : rami)
        d.daDire.emplace_back("squadra-doppio|" + ist.radice + "|" + chi + "|" + ramo,
                              d.voce.nome + ": il ramo " + ramo + " c'è anche su " + chi +
                                  ": qui conta quello di chi l'ha visto prima. Date ai rami nomi diversi.");
  }
  auto p = previsioni(coppie(d.voce), ist.stato.previsti, ist.conflitti);
  d.voce.previsti = std::move(p.previsti);
  if (p.cache != ist.stato.previsti) d.previsti = std::move(p.cache);
  d.hook = hook(ist.impostazioni.guardiaGit, ist.hookInstallati);
  d.verifica = ist.impostazioni.verifica;
  d.parallelo = size_t(std::max(1, ist.impostazioni.parallelo));

  const auto coperte = dichiarazioni(ist);
  const auto note = Raccoglitore::prontiDi(ist.pronti);
  for (const auto& [ramo, dich] : coperte)
    if (auto v = ist.stato.dichiarati.find(ramo); v == ist.stato.dichiarati.end() || v->second.quando != dich.quando) {
      auto nota = note.find(ramo);
      d.eventi.emplace_back("dichiarazione", Json{{"ramo", ramo},
                                                  {"nota", nota == note.end() ? "" : nota->second},
                                                  {"testa", dich.testa}});
    }
  if (coperte != ist.stato.dichiarati) d.dichiarati = coperte;

  // The trunk comes in once per pair of tips: after a conflict it is tried
  // again only when the trunk or the collection has moved.
  auto punta = [&](const std::string& ramo) {
    auto p = ist.punte.find(ramo);
    return p == ist.punte.end() ? std::string() : p->second;
  };
  const auto& fermo = ist.stato.tronco;
  d.puntaTronco = punta(d.voce.tronco);
  d.puntaRaccolta = punta(Nomi::ramoRaccolta);
  d.tronco = ist.troncoAvanti && !(fermo && fermo->tronco == d.puntaTronco && fermo->raccolta == d.puntaRaccolta);
  d.troncoRiunito = fermo && !ist.troncoAvanti;

  // The queue leaves out the merged branches and those to fix.
  for (const auto& ramo : d.voce.coda) {
    auto c = coperte.find(ramo);
    d.daUnire.push_back(c == coperte.end() ? DaUnire{ramo, 0, ""} : DaUnire{ramo, c->second.quando, c->second.testa});
  }
  return d;
}

void registraUnione(StatoProgetto& s, const std::string& ramo, double quando, const Unione::Esito& esito,
                    double ora) {
  if (esito.verifica) s.verifica = esito.verifica;
  if (esito.unito) {
    s.falliti.erase(ramo);
  } else if (esito.scontro) {
    s.falliti[ramo] = Fallito{quando, *esito.scontro};
    Unione::cicatrizza(s.cicatrici, *esito.scontro, ramo, ora);
  }
}

void registraTronco(StatoProgetto& s, const std::string& tronco, const std::string& puntaTronco,
                    const std::string& puntaRaccolta, const Unione::Esito& esito, double ora) {
  if (esito.verifica) s.verifica = esito.verifica;
  if (esito.unito) {
    s.tronco.reset();
  } else if (esito.scontro) {
    Scontro scontro{tronco, esito.scontro->file};
    s.tronco = TroncoFermo{puntaTronco, puntaRaccolta, scontro};
    if (!scontro.file.empty()) Unione::cicatrizza(s.cicatrici, scontro, tronco, ora);
  }
}

std::string annuncioTronco(const std::string& tronco, const std::string& progetto, const Unione::Esito& esito) {
  if (esito.unito) return "Drumo: " + tronco + " è nella raccolta di " + progetto + ".";
  if (esito.scontro && esito.scontro->file.empty())
    return "Drumo: la raccolta di " + progetto + " con " + tronco + " non supera la verifica: resta com'era.";
  if (esito.scontro)
    return "Drumo: la raccolta di " + progetto + " si scontra con " + tronco + " su: " + elencati(esito.scontro->file) +
           ". Resta com'era finché non unisci a mano " + Nomi::ramoRaccolta + " in " + tronco + ".";
  return "";
}

std::vector<std::pair<std::string, Json>> eventiUnione(const std::string& ramo, const std::string& testa,
                                                       const Unione::Esito& esito, bool tronco) {
  std::vector<std::pair<std::string, Json>> eventi;
  if (esito.verifica)
    eventi.emplace_back("verifica", Json{{"ramo", ramo},
                                         {"comando", esito.verifica->comando},
                                         {"esito", esito.verifica->esito},
                                         {"durata", esito.durata},
                                         {"uscita", esito.verifica->uscita}});
  if (esito.unito)
    eventi.emplace_back(tronco ? "tronco" : "unione",
                        tronco ? Json{{"tronco", ramo}, {"testa", testa}} : Json{{"ramo", ramo}, {"testa", testa}});
  else if (esito.scontro && !esito.scontro->file.empty())
    eventi.emplace_back("scontro", Json{{"ramo", ramo}, {"con", tronco ? ramo : esito.scontro->con},
                                        {"file", esito.scontro->file}});
  return eventi;
}

std::vector<std::pair<std::string, Avviso>> avvisiPerProgetto(const Registro& prima, const Registro& dopo) {
  // Each project's notifications depend on that project alone (and on the
  // day of `dopo`), so asking project by project gives the same list.
  std::vector<std::pair<std::string, Avviso>> r;
  for (const auto& [chiave, progetto] : dopo.progetti) {
    Registro primaUno{prima.aggiornato, {}};
    if (auto v = prima.progetti.find(chiave); v != prima.progetti.end()) primaUno.progetti.emplace(*v);
    const Registro dopoUno{dopo.aggiornato, {{chiave, progetto}}};
    for (auto& a : avvisi(primaUno, dopoUno)) r.emplace_back(chiave, std::move(a));
  }
  return r;
}

std::map<std::string, double> avvisiDetti(const std::vector<Json>& eventi) {
  std::map<std::string, double> detti;
  for (const auto& e : eventi) {
    if (!e.is_object() || e.value("tipo", Json()) != "avviso") continue;
    auto chiave = e.find("chiave");
    auto quando = e.find("quando");
    if (chiave == e.end() || !chiave->is_string() || quando == e.end() || !quando->is_number()) continue;
    if (auto r = e.find("ripetuto"); r != e.end() && r->is_boolean() && r->get<bool>()) continue;
    double& ultimo = detti[chiave->get<std::string>()];
    ultimo = std::max(ultimo, quando->get<double>());
  }
  return detti;
}

bool ripetuto(const std::map<std::string, double>& detti, const std::string& chiave, double ora) {
  auto d = detti.find(chiave);
  return d != detti.end() && ora - d->second < silenzioAvviso;
}

std::string annuncioUnione(const std::string& ramo, const std::string& progetto, const Unione::Esito& esito) {
  if (esito.unito) return "Drumo: " + ramo + " è nella raccolta di " + progetto + ".";
  if (esito.scontro && esito.scontro->file.empty())
    return "Drumo: " + ramo + " non supera la verifica: l'unione è annullata.";
  if (esito.scontro) return "Drumo: " + ramo + " si scontra con " + esito.scontro->con + ": resta fuori dalla raccolta.";
  return "";
}

}  // namespace Decisioni
