#include "app/applicazione.h"

#include "app/stato.h"
#include "app/unione.h"
#include "app/worktree.h"
#include "core/nomi.h"
#include "cli/guardia_git.h"
#include "cli/prenotazioni.h"
#include "cli/semaforo.h"
#include "cli/vigile.h"
#include "core/avvisi.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/impostazioni.h"
#include "core/pronti.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/processo.h"
#include "core/sistema/tempo.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>

namespace {

// The moment of a branch's current ready declaration, 0 when there is none.
double dichiarato(const Json& pronti, const std::string& radice, const std::string& ramo) {
  auto p = pronti.find(radice);
  if (p == pronti.end() || !p->is_object()) return 0;
  auto d = p->find(ramo);
  if (d == p->end() || !d->is_object()) return 0;
  auto q = d->find("quando");
  return q != d->end() && q->is_number() ? q->get<double>() : 0;
}

bool contiene(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

const Sessione* sessioneDi(const ProgettoRegistro& voce, const std::string& ramo) {
  for (const auto& s : voce.sessioni)
    if (s.ramo == ramo) return &s;
  return nullptr;
}

}  // namespace

std::string programmaDrumo() { return Sistema::cartellaDi(Piattaforma::eseguibile()) + "/drumo"; }

Applicazione::Applicazione(OpzioniApplicazione opzioni, std::ostream& out, std::ostream& err)
    : opzioni_(opzioni), out_(out), err_(err) {
  // What was announced before a restart is not announced again.
  prima_ = leggiRegistro();
}

Applicazione::~Applicazione() { aspetta(); }

void Applicazione::diUnaVolta(const std::string& chiave, const std::string& messaggio) {
  std::lock_guard blocco(mutex_);
  if (!detti_.insert(chiave).second) return;
  err_ << "DrumoApp: " << messaggio << std::endl;
}

void Applicazione::dimentica(const std::string& chiave) {
  std::lock_guard blocco(mutex_);
  detti_.erase(chiave);
}

std::optional<ProgettoRegistro> Applicazione::aggiornaProgetto(const std::string& radice, double ora, bool conUnioni) {
  auto elenco = Git::run(radice, {"worktree", "list", "--porcelain"}, 5);
  if (!elenco.ok) {
    diUnaVolta("progetto|" + radice, radice + " non è più un progetto Git: lo salto.");
    return std::nullopt;
  }
  dimentica("progetto|" + radice);
  const auto worktree = leggiWorktree(elenco.out);
  const std::string raccolta = Unione::cartellaRaccolta(radice);

  // An agent's recent activity shows in its index, HEAD and HEAD log, and in
  // the files it left dirty at the last pass.
  std::map<std::string, std::vector<std::string>> sporchiPrima;
  if (prima_)
    if (auto p = prima_->progetti.find(radice); p != prima_->progetti.end())
      for (const auto& s : p->second.sessioni) sporchiPrima[s.cartella] = s.sporchi;

  std::vector<SessioneVista> viste;
  for (const auto& w : worktree) {
    if (w.spoglio || w.percorso == raccolta || w.ramo == Nomi::ramoRaccolta) continue;
    double ultimo = ultimoCambio(w.percorso, sporchiPrima[w.percorso]);
    int64_t eta = ultimo > 0 ? std::max<int64_t>(0, int64_t(ora - ultimo)) : 0;
    viste.push_back(SessioneVista{w.percorso, w.percorso, w.ramo, eta, ""});
  }
  // One reading of the ready store gives the notes, the queue and the moments
  // of the declarations, all of the same moment.
  const Json pronti = Dove::leggiJSON(Dove::pronti());
  const Json delProgetto = pronti.value(radice, Json());
  ProgettoRegistro voce = Raccoglitore::progetto(radice, viste, Raccoglitore::prontiDi(delProgetto));

  // The main worktree is no agent while it sits clean on the trunk.
  std::erase_if(voce.sessioni, [&](const Sessione& s) {
    return s.cartella == radice && s.ramo == voce.tronco && s.sporchi.empty();
  });

  const StatoProgetto stato = StatoApp::leggi(radice);
  const auto ordine = Pronti::ordineDi(delProgetto);
  const auto nellaRaccolta = Unione::uniti(radice);
  std::vector<std::string> uniti;
  std::map<std::string, Scontro> daSistemare;
  for (const auto& ramo : ordine) {
    if (contiene(nellaRaccolta, ramo)) {
      uniti.push_back(ramo);
    } else if (auto f = stato.falliti.find(ramo);
               f != stato.falliti.end() && f->second.dichiarato == dichiarato(pronti, radice, ramo)) {
      daSistemare[ramo] = f->second.scontro;
    }
  }
  Raccoglitore::applicaCoda(voce, ordine, uniti, daSistemare);

  const ImpostazioniProgetto impostazioni = Impostazioni::leggi(radice);
  voce.riservati = impostazioni.riservati;
  voce.budget = impostazioni.budget;
  voce.spesaOggi = Spese::oggi(radice, ora);
  voce.semaforo = Semaforo::chi(radice);
  voce.prenotazioni = Prenotazioni::elenco(radice, ora);
  voce.verifica = stato.verifica;
  voce.cicatrici = stato.cicatrici;

  // Predicted conflicts: every pair of live, unmerged branches that change a
  // common file, asked of git once per pair of tips.
  std::vector<const Sessione*> vivi;
  for (const auto& s : voce.sessioni) {
    if (s.stato == StatoSessione::unito || s.ramo == voce.tronco || s.file.empty() || s.testa.empty()) continue;
    if (std::none_of(vivi.begin(), vivi.end(), [&](const Sessione* v) { return v->ramo == s.ramo; }))
      vivi.push_back(&s);
  }
  std::map<std::string, std::vector<std::string>> cache;
  for (size_t i = 0; i < vivi.size(); ++i)
    for (size_t j = i + 1; j < vivi.size(); ++j) {
      const Sessione& a = *vivi[i];
      const Sessione& b = *vivi[j];
      bool comune = std::any_of(a.file.begin(), a.file.end(), [&](const std::string& f) { return contiene(b.file, f); });
      if (!comune) continue;
      std::string chiave = std::min(a.testa, b.testa) + " " + std::max(a.testa, b.testa);
      std::optional<std::vector<std::string>> file;
      if (auto c = stato.previsti.find(chiave); c != stato.previsti.end())
        file = c->second;
      else
        file = Unione::conflitti(radice, a.testa, b.testa);
      if (!file) continue;
      cache[chiave] = *file;
      if (!file->empty()) voce.previsti.push_back(ScontroPrevisto{{std::min(a.ramo, b.ramo), std::max(a.ramo, b.ramo)}, *file});
    }
  if (cache != stato.previsti) StatoApp::cambia(radice, [&](StatoProgetto& s) { s.previsti = cache; });

  // The git hooks guard follows the project's setting.
  if (impostazioni.guardiaGit) {
    if (!GuardiaGit::installata(radice)) {
      auto esito = GuardiaGit::installa(radice, programmaDrumo());
      if (!esito.ok) diUnaVolta("hook|" + radice, esito.msg);
    }
  } else if (GuardiaGit::installata(radice)) {
    GuardiaGit::togli(radice);
  }

  // What still waits for its merge, in queue order (the queue leaves out the
  // merged branches and those to fix).
  const std::vector<std::string> coda = voce.coda;
  if (conUnioni && !coda.empty()) {
    if (opzioni_.unioniInDisparte) {
      avviaUnioni(radice, voce, coda);
    } else {
      // Within the pass: merge, then build the entry again from what git now says.
      unisciCoda(radice, voce, coda);
      return aggiornaProgetto(radice, Sistema::adesso(), false);
    }
  }
  return voce;
}

void Applicazione::avviaUnioni(const std::string& radice, const ProgettoRegistro& voce,
                               const std::vector<std::string>& coda) {
  std::lock_guard blocco(mutex_);
  auto lavoro = lavori_.find(radice);
  if (lavoro != lavori_.end()) {
    if (!finiti_[radice]) return;  // a merge is under way for this project
    lavoro->second->join();
    lavori_.erase(lavoro);
  }
  finiti_[radice] = false;
  lavori_[radice] = std::make_unique<std::thread>([this, radice, voce, coda] {
    unisciCoda(radice, voce, coda);
    std::lock_guard fine(mutex_);
    finiti_[radice] = true;
  });
}

void Applicazione::unisciCoda(std::string radice, ProgettoRegistro voce, std::vector<std::string> coda) {
  if (auto errore = Unione::preparaRaccolta(radice, voce.tronco); !errore.empty()) {
    diUnaVolta("raccolta|" + radice, errore);
    return;
  }
  const std::string verifica = Impostazioni::leggi(radice).verifica;
  for (const auto& ramo : coda) {
    const double quando = dichiarato(Dove::leggiJSON(Dove::pronti()), radice, ramo);
    if (quando == 0) continue;  // withdrawn meanwhile
    // The files of the branches already in the collection tell whom a conflict is with.
    std::vector<std::pair<std::string, std::vector<std::string>>> giaUniti;
    for (const auto& u : Unione::uniti(radice)) {
      if (u == voce.tronco || u == Nomi::ramoRaccolta) continue;
      const Sessione* s = sessioneDi(voce, u);
      giaUniti.emplace_back(u, s ? s->file : Raccoglitore::fileDelRamo(radice, voce.tronco, u));
    }
    const double ora = Sistema::adesso();
    auto esito = Unione::unisci(radice, voce.tronco, ramo, verifica, opzioni_.limiteVerifica, giaUniti, ora);
    if (!esito.errore.empty()) {
      diUnaVolta("unione|" + radice + "|" + ramo, esito.errore);
      continue;
    }
    StatoApp::cambia(radice, [&](StatoProgetto& s) {
      if (esito.verifica) s.verifica = esito.verifica;
      if (esito.unito) {
        s.falliti.erase(ramo);
      } else if (esito.scontro) {
        s.falliti[ramo] = Fallito{quando, *esito.scontro};
        Unione::cicatrizza(s.cicatrici, *esito.scontro, ramo, ora);
      }
    });
    std::lock_guard blocco(mutex_);
    if (esito.unito)
      out_ << "Drumo: " << ramo << " è nella raccolta di " << voce.nome << "." << std::endl;
    else if (esito.scontro && esito.scontro->file.empty())
      out_ << "Drumo: " << ramo << " non supera la verifica: l'unione è annullata." << std::endl;
    else if (esito.scontro)
      out_ << "Drumo: " << ramo << " si scontra con " << esito.scontro->con << ": resta fuori dalla raccolta."
           << std::endl;
  }
}

void Applicazione::annuncia(const Registro& dopo) {
  static const bool conDesktop = access("/usr/bin/notify-send", X_OK) == 0;
  const Registro prima = prima_.value_or(Registro{});
  for (const auto& avviso : avvisi(prima, dopo)) {
    {
      std::lock_guard blocco(mutex_);
      out_ << avviso.titolo << ": " << avviso.testo << std::endl;
    }
    if (opzioni_.desktop && conDesktop && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
      Sistema::Comando c;
      c.argomenti = {"/usr/bin/notify-send", "--app-name=Drumo", avviso.titolo, avviso.testo};
      c.erroriInUscita = false;
      c.ingressoNullo = true;
      c.limite = 5;
      Sistema::esegui(c);
    }
  }
  prima_ = dopo;
}

void Applicazione::passo() {
  const double ora = Sistema::adesso();
  Json config = Dove::leggiJSON(Dove::config());
  Registro registro{ora, {}};
  if (auto progetti = config.find("progetti"); progetti != config.end() && progetti->is_object())
    for (auto it = progetti->begin(); it != progetti->end(); ++it)
      if (auto voce = aggiornaProgetto(it.key(), ora, true)) registro.progetti.emplace(it.key(), std::move(*voce));
  registro.aggiornato = Sistema::adesso();
  try {
    Raccoglitore::scrivi(registro, Dove::registro());
    dimentica("registro");
  } catch (const std::exception& e) {
    diUnaVolta("registro", std::string("non riesco a scrivere il registro: ") + e.what());
  }
  annuncia(registro);
}

void Applicazione::aspetta() {
  std::map<std::string, std::unique_ptr<std::thread>> lavori;
  {
    std::lock_guard blocco(mutex_);
    lavori.swap(lavori_);
  }
  for (auto& [_, t] : lavori)
    if (t->joinable()) t->join();
}

std::string descrizione(const std::string& radice, const ProgettoRegistro& p) {
  auto unisci = [](const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) r += (r.empty() ? "" : ", ") + s;
    return r;
  };
  std::string testo = p.nome + " (" + radice + "), tronco " + p.tronco + (p.guardia ? "" : ", guardia spenta");
  for (const auto& s : p.sessioni) {
    std::vector<std::string> file = s.file;
    for (const auto& f : s.sporchi)
      if (!contiene(file, f)) file.push_back(f);
    testo += "\n  " + s.ramo + " (" + Vigile::stati.at(s.stato) + "): " + (file.empty() ? "nessun file" : unisci(file));
  }
  if (!p.coda.empty()) testo += "\n  In coda: " + unisci(p.coda);
  if (!p.raccolta.empty()) testo += "\n  Nella raccolta: " + unisci(p.raccolta);
  for (const auto& c : p.previsti) testo += "\n  Scontro in arrivo: " + unisci(c.rami) + " su " + unisci(c.file);
  if (p.verifica) testo += "\n  Ultima verifica: " + p.verifica->comando + " (" + p.verifica->esito + ")";
  if (p.semaforo) testo += "\n  " + p.semaforo->ramo + " sta eseguendo " + p.semaforo->cosa;
  return testo;
}
