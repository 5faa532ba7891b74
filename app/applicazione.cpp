#include "app/applicazione.h"

#include "app/candidati.h"
#include "app/decisioni.h"
#include "app/diario.h"
#include "app/riparo.h"
#include "app/unione.h"
#include "app/verifica.h"
#include "app/worktree.h"
#include "app/progetto.h"
#include "cli/guardia_git.h"
#include "cli/vigile.h"
#include "core/avvisi.h"
#include "core/dove.h"
#include "core/nomi.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/processo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace {

bool contiene(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The branch's tip, "" when git cannot tell.
std::string punta(const std::string& radice, const std::string& ramo, Mondo& mondo) {
  auto r = mondo.git(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + ramo}, 5);
  return r.ok ? r.out : "";
}

const Sessione* sessioneDi(const ProgettoRegistro& voce, const std::string& ramo) {
  for (const auto& s : voce.sessioni)
    if (s.ramo == ramo) return &s;
  return nullptr;
}

}  // namespace


Applicazione::Applicazione(OpzioniApplicazione opzioni, std::ostream& out, std::ostream& err, Mondo& mondo)
    : opzioni_(opzioni),
      out_(out),
      err_(err),
      mondo_(mondo),
      veglia_(opzioni.controlloCompleto, opzioni.cartellePerWorktree, opzioni.quotaConfronti, mondo),
      macchina_(Squadra::macchina()) {
  // What was announced before a restart is not announced again.
  prima_ = leggiRegistro();
  postino_ = std::make_unique<Squadra::Postino>(Squadra::Postino::Voci{
      [this](const std::string& chiave, const std::string& testo) { diUnaVolta(chiave, testo); },
      [this](const std::string& chiave) { dimentica(chiave); }, [this](const Avviso& a) { recapita(a); }},
      mondo_);
}

Applicazione::~Applicazione() { aspetta(); }

void Applicazione::diUnaVolta(const std::string& chiave, const std::string& messaggio) {
  std::lock_guard blocco(mutex_);
  // Saying a fault must not be one more: a stream that fails is left silent.
  ::alRiparo([&] {
    if (!detti_.insert(chiave).second) return;
    // A text that already says it is Drumo's is shown as it is.
    err_ << (messaggio.starts_with("Drumo: ") ? "" : "DrumoApp: ") << messaggio << std::endl;
  });
}

void Applicazione::alRiparo(const std::string& chiave, const std::string& cosa, const std::function<void()>& fai) {
  if (auto guasto = ::alRiparo(fai))
    diUnaVolta("guasto|" + chiave, cosa + " si è fermato" + (guasto->empty() ? "" : " (" + *guasto + ")") +
                                       ": riprovo al prossimo passo.");
  else
    dimentica("guasto|" + chiave);
}

void Applicazione::dimentica(const std::string& chiave) {
  std::lock_guard blocco(mutex_);
  detti_.erase(chiave);
}

void Applicazione::salvato(const Dove::Cambio& cambio) {
  if (cambio)
    dimentica("dati|" + cambio.file);
  else
    diUnaVolta("dati|" + cambio.file, cambio.messaggio());
}

std::optional<ProgettoRegistro> Applicazione::aggiornaProgetto(const std::string& radice, double ora, bool conUnioni,
                                                              bool daCapo) {
  // Gather: the project's state in one snapshot, git asked again only about
  // what changed since the last pass.
  const double inizio = mondo_.monotono();
  const ProgettoRegistro* prima = nullptr;
  if (prima_)
    if (auto p = prima_->progetti.find(radice); p != prima_->progetti.end()) prima = &p->second;
  // The candidates' worktrees a DrumoApp killed half-way left behind go on
  // the first pass, before any merge run of ours can have made new ones.
  if (puliti_.insert(radice).second) Unione::togliCandidati(radice, mondo_);
  IstantaneaProgetto& ist = istantanee_[radice];
  ist.macchina = macchina_.nome;
  ist.compagni = postino_->posta(radice);
  // The full check's five minutes are measured on the monotonic clock.
  const double monotono = mondo_.monotono();
  DaRileggere cambi = veglia_.cambi(radice, monotono);
  if (daCapo) cambi.tutto = true;
  // The watches follow the list of worktrees before git is asked about them.
  auto segui = [&](const std::vector<Worktree>& elenco) {
    std::vector<std::pair<std::string, std::string>> daGuardare;
    for (const auto& w : elenco) {
      if (w.spoglio || Unione::dellApplicazione(radice, w.percorso)) continue;
      if (std::string git = Sistema::cartellaGit(w.percorso); !git.empty()) daGuardare.emplace_back(w.percorso, git);
    }
    veglia_.segui(radice, cartellaGitComune(radice), daGuardare, cambi.tutto, monotono);
  };
  Istantanea::raccogli(ist, radice, ora, Parti::da(cambi), prima, segui, mondo_);
  for (const auto& r : veglia_.ricadute(radice)) {
    const std::string cosa =
        r.errore == 0 ? "troppe cartelle da osservare in " + r.worktree + " (più di " +
                            std::to_string(opzioni_.cartellePerWorktree) + ")"
        : r.errore == ENOSPC
            ? "il sistema non mi lascia osservare altre cartelle in " + r.worktree +
                  " (fs.inotify.max_user_watches è al limite)"
            : "il sistema non mi lascia osservare le cartelle di " + r.worktree + " (" + Dove::motivo(r.errore) + ")";
    diUnaVolta("veglia|" + r.worktree, cosa + ": per questo worktree confronto gli elenchi delle cartelle; i suoi "
                                              "commit si vedono subito, le altre modifiche un po' più tardi.");
  }
  // Git did not answer in time: nothing is decided on a snapshot that says
  // nothing new, and the guards keep the entry of the last pass that had
  // one, for as long as they would trust a registry at all.
  if (ist.tardi) {
    diUnaVolta("tardi|" + radice,
               "git non risponde in tempo in " + radice + ": tengo quello che sapevo e riprovo al prossimo passo.");
    auto quando = aTempo_.find(radice);
    if (prima && quando != aTempo_.end() && monotono - quando->second < Vigile::scadenza) return *prima;
    return std::nullopt;
  }
  dimentica("tardi|" + radice);
  aTempo_[radice] = monotono;
  if (!ist.guasto.empty()) {
    diUnaVolta("progetto|" + radice, ist.guasto);
    istantanee_.erase(radice);
    veglia_.lascia(radice);
    return std::nullopt;
  }
  dimentica("progetto|" + radice);

  // Decide, from the snapshot alone.
  Decisioni::Decisione decisione = Decisioni::decidi(ist);

  // Act.
  for (const auto& [chiave, testo] : decisione.daDire) diUnaVolta(chiave, testo);
  if (ist.impostazioni.guardia && ist.impostazioni.squadra && !macchina_.errore.empty())
    diUnaVolta("squadra-nome", macchina_.errore);
  if (decisione.documento) {
    postino_->consegna({radice, decisione.voce.nome, decisione.voce.tronco, macchina_.nome, *decisione.documento});
    inSquadra_.insert(radice);
  }
  salvato(Diario::scrivi(radice, ora, decisione.eventi));
  if (decisione.previsti || decisione.dichiarati || decisione.troncoRiunito) {
    salvato(StatoApp::cambia(radice, [&](StatoProgetto& s) {
      if (decisione.previsti) s.previsti = *decisione.previsti;
      if (decisione.dichiarati) s.dichiarati = *decisione.dichiarati;
      if (decisione.troncoRiunito) s.tronco.reset();
    }));
  }
  // What was done stands until the next full check or change of the setting
  // looks again, so a failing installation is not retried on every pass.
  switch (decisione.hook) {
    case Decisioni::AzioneHook::installa:
      if (auto esito = GuardiaGit::installa(radice, programmaDrumo()); !esito.ok)
        diUnaVolta("hook|" + radice, esito.msg);
      else
        dimentica("hook|" + radice);
      ist.hookInstallati = true;
      break;
    case Decisioni::AzioneHook::togli:
      GuardiaGit::togli(radice);
      ist.hookInstallati = false;
      break;
    case Decisioni::AzioneHook::niente:
      break;
  }
  tieniRecinti(radice, ist, decisione.voce);
  if (conUnioni && (decisione.tronco || !decisione.daUnire.empty())) {
    if (opzioni_.unioniInDisparte) {
      avviaUnioni(radice, decisione, inizio);
    } else {
      // Within the pass: merge, then build the entry again from what git now says.
      unisciCoda(radice, decisione);
      return aggiornaProgetto(radice, mondo_.adesso(), false, true);
    }
  }
  return decisione.voce;
}

void Applicazione::avviaUnioni(const std::string& radice, const Decisioni::Decisione& decisione, double inizio) {
  std::lock_guard blocco(mutex_);
  auto lavoro = lavori_.find(radice);
  if (lavoro != lavori_.end()) {
    if (!finiti_[radice]) return;  // a merge is under way for this project
    // A run that ended while this pass gathered may have written its merges
    // after the snapshot read the state: the queue decided on can hold a
    // branch that run merged, and it would be merged, verified and announced
    // again. The next pass decides on what that run left.
    if (fineUnioni_[radice] >= inizio) return;
    lavoro->second->join();
    lavori_.erase(lavoro);
  }
  finiti_[radice] = false;
  lavori_[radice] = std::make_unique<std::thread>([this, radice, decisione] {
    alRiparo("unioni|" + radice, "il giro di unioni di " + radice, [&] { unisciCoda(radice, decisione); });
    std::lock_guard fine(mutex_);
    finiti_[radice] = true;
    fineUnioni_[radice] = mondo_.monotono();
  });
}

void Applicazione::unisciCoda(const std::string& radice, const Decisioni::Decisione& decisione) {
  const ProgettoRegistro& voce = decisione.voce;
  if (auto errore = Unione::preparaRaccolta(radice, voce.tronco, mondo_); !errore.empty()) {
    diUnaVolta("raccolta|" + radice, errore);
    return;
  }
  const std::string& verifica = decisione.verifica;
  auto di = [&](const std::string& annuncio) {
    if (annuncio.empty()) return;
    std::lock_guard blocco(mutex_);
    out_ << annuncio << std::endl;
  };
  // What a person sees of each verification while it runs.
  Candidati::Tabellone tabellone(radice);
  auto mostra = [&](const std::string& ramo) {
    return [this, &tabellone, ramo](VerificaInCorso& v) {
      const int numero = tabellone.avvia(ramo, {ramo}, mondo_.adesso());
      while (!v.aspetta(0.5)) tabellone.uscita(numero, v.uscita(), mondo_.adesso());
      const auto fine = v.fine();
      tabellone.finisci(numero, fine.riuscita ? "riuscita" : fine.fermata ? "fermata" : "fallita", fine.uscita,
                        mondo_.adesso());
    };
  };

  // The trunk first, so that every branch merges on what the trunk has now;
  // a clash there is with the trunk itself.
  auto portaTronco = [&](const std::string& puntaTronco, const std::string& puntaRaccolta) {
    const double ora = mondo_.adesso();
    auto esito = Unione::unisci(radice, voce.tronco, voce.tronco, "", verifica, opzioni_.limiteVerifica, {}, ora,
                                Unione::messaggio(voce.tronco, puntaTronco, ""), mostra(voce.tronco), {}, mondo_);
    if (Sistema::interrotti()) return;
    if (!esito.errore.empty()) {
      diUnaVolta("unione|" + radice + "|" + voce.tronco, esito.errore);
    } else {
      dimentica("unione|" + radice + "|" + voce.tronco);
      salvato(StatoApp::cambia(radice, [&](StatoProgetto& s) {
        Decisioni::registraTronco(s, voce.tronco, puntaTronco, puntaRaccolta, esito, ora);
      }));
      salvato(Diario::scrivi(radice, mondo_.adesso(), Decisioni::eventiUnione(voce.tronco, puntaTronco, esito, true)));
      di(Decisioni::annuncioTronco(voce.tronco, voce.nome, esito));
    }
  };
  if (decisione.tronco) portaTronco(decisione.puntaTronco, decisione.puntaRaccolta);
  // The trunk moved during the run: it comes in before the next branch, not
  // after the whole queue; each tip of it once in the run, as the pass
  // tries it once per pair of tips.
  std::set<std::string> troncoProvato = {decisione.puntaTronco};
  auto troncoDaPortare = [&]() -> std::optional<std::pair<std::string, std::string>> {
    const auto punte = Raccoglitore::punte(radice, mondo_);
    auto t = punte.find(voce.tronco);
    auto r = punte.find(Nomi::ramoRaccolta);
    if (t == punte.end() || r == punte.end() || t->second == r->second) return std::nullopt;
    if (troncoProvato.contains(t->second)) return std::nullopt;
    const auto fermo = StatoApp::leggi(radice).tronco;
    if (fermo && fermo->tronco == t->second && fermo->raccolta == r->second) return std::nullopt;
    if (Unione::antenato(radice, t->second, r->second, mondo_)) return std::nullopt;
    troncoProvato.insert(t->second);
    return std::pair{t->second, r->second};
  };

  // The files of the branches already in the collection tell whom a conflict
  // is with: each branch's asked of git once in the run, as it joins.
  std::vector<std::pair<std::string, std::vector<std::string>>> giaUniti;
  auto entra = [&](const std::string& u) {
    if (u == voce.tronco || u == Nomi::ramoRaccolta) return;
    if (std::any_of(giaUniti.begin(), giaUniti.end(), [&](const auto& g) { return g.first == u; })) return;
    const Sessione* s = sessioneDi(voce, u);
    giaUniti.emplace_back(u, s ? s->file : Raccoglitore::fileDelRamo(radice, voce.tronco, u, mondo_));
  };
  // One branch's outcome, whichever way it was merged.
  auto registra = [&](const Decisioni::DaUnire& da, const Unione::Esito& esito, double ora) {
    if (esito.unito) entra(da.ramo);
    salvato(StatoApp::cambia(radice, [&](StatoProgetto& s) { Decisioni::registraUnione(s, da.ramo, da.quando, esito, ora); }));
    salvato(Diario::scrivi(radice, mondo_.adesso(), Decisioni::eventiUnione(da.ramo, da.testa, esito, false)));
    di(Decisioni::annuncioUnione(da.ramo, voce.nome, esito));
  };

  const size_t parallelo =
      std::min<size_t>(decisione.parallelo, std::max(1u, std::thread::hardware_concurrency()));
  if (parallelo > 1 && !verifica.empty()) {
    Candidati::Contesto contesto;
    contesto.radice = radice;
    contesto.tronco = voce.tronco;
    contesto.nome = voce.nome;
    contesto.verifica = verifica;
    contesto.limite = opzioni_.limiteVerifica;
    contesto.quanti = parallelo;
    contesto.daUnire = decisione.daUnire;
    for (const auto& s : voce.sessioni) contesto.fileDeiRami.emplace_back(s.ramo, s.file);
    contesto.fermati = [this] { return fermati_.load() || Sistema::interrotti(); };
    contesto.troncoDaPortare = troncoDaPortare;
    contesto.portaTronco = portaTronco;
    contesto.esito = [&](const Decisioni::DaUnire& da, const Unione::Esito& esito, double ora) {
      dimentica("unione|" + radice + "|" + da.ramo);
      registra(da, esito, ora);
    };
    contesto.diUnaVolta = [this](const std::string& chiave, const std::string& testo) { diUnaVolta(chiave, testo); };
    contesto.tabellone = &tabellone;
    contesto.mondo = &mondo_;
    Candidati::corri(contesto);
    return;
  }

  const auto note = Raccoglitore::prontiDi(Dove::leggiJSON(Dove::pronti()).value(radice, Json()));
  for (const auto& da : decisione.daUnire) {
    const double quando = Decisioni::dichiarato(Dove::leggiJSON(Dove::pronti()).value(radice, Json()), da.ramo);
    if (quando == 0 || quando != da.quando) continue;  // withdrawn or declared anew meanwhile
    if (auto t = troncoDaPortare()) portaTronco(t->first, t->second);
    for (const auto& u : voce.raccolta) entra(u);
    for (const auto& u : Unione::uniti(radice, mondo_)) entra(u);
    const double ora = mondo_.adesso();
    auto nota = note.find(da.ramo);
    // Deleted or withdrawn while it merges or is verified: it does not come in.
    bool cancellato = false;
    auto ancora = [&] {
      cancellato = !mondo_.git(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + da.ramo}, 5).ok;
      return !cancellato &&
             Decisioni::dichiarato(Dove::leggiJSON(Dove::pronti()).value(radice, Json()), da.ramo) == da.quando;
    };
    auto esito = Unione::unisci(radice, voce.tronco, da.ramo, da.testa, verifica, opzioni_.limiteVerifica, giaUniti,
                                ora,
                                Unione::messaggio(da.ramo, da.testa.empty() ? punta(radice, da.ramo, mondo_) : da.testa,
                                                  nota == note.end() ? "" : nota->second),
                                mostra(da.ramo), ancora, mondo_);
    // Stopped at once: a verification cut short says nothing of the branch.
    // Nothing is recorded, the collection has not moved, and the branch's
    // declaration stands for the next start.
    if (Sistema::interrotti()) return;
    // Nothing is recorded of a branch that left the queue meanwhile; a
    // deleted one is said, as one deleted before its merge is.
    if (esito.lasciato) {
      if (cancellato) diUnaVolta("unione|" + radice + "|" + da.ramo, "il ramo " + da.ramo + " non esiste più");
      continue;
    }
    if (!esito.errore.empty()) {
      diUnaVolta("unione|" + radice + "|" + da.ramo, esito.errore);
      continue;
    }
    registra(da, esito, ora);
  }
}

void Applicazione::tieniRecinti(const std::string& radice, const IstantaneaProgetto& ist, const ProgettoRegistro& voce) {
  if (!ist.impostazioni.guardia) return;
  const bool sandbox = ImpostazioniAgente::sandboxVoluta(ist.impostazioni);
  const std::string raccolta = Istantanea::cartellaRaccolta(radice);
  // The git folder and the data folder are the project's: read once a pass.
  std::optional<ImpostazioniAgente::Luoghi> delProgetto;
  for (size_t i = 1; i < ist.worktree.size(); ++i) {
    const Worktree& w = ist.worktree[i];
    if (w.spoglio || w.ramo.empty() || w.percorso == raccolta || w.ramo == Nomi::ramoRaccolta) continue;
    if (!delProgetto)
      delProgetto = ImpostazioniAgente::luoghiSulDisco(w.percorso, radice, w.ramo, voce.tronco, voce.prenotazioni, sandbox);
    ImpostazioniAgente::Luoghi luoghi = *delProgetto;
    luoghi.worktree = w.percorso;
    luoghi.ramo = w.ramo;
    const auto recinto = ImpostazioniAgente::recinto(luoghi);
    if (auto prima = recinti_.find(w.percorso); prima != recinti_.end() && prima->second == recinto) continue;
    // A file that could not take the wall is tried again when the wall
    // changes, or by DrumoApp guarda, not on every pass.
    const std::string chiave = "recinto|" + w.percorso;
    if (ImpostazioniAgente::aggiornaRecinto(recinto) == ImpostazioniAgente::Aggiornato::guasto)
      diUnaVolta(chiave, "Drumo: non riesco a tenere al passo la sandbox dell'agente in " + w.percorso + "/" +
                             ImpostazioniAgente::fileImpostazioni + ": sistemalo e rilancia DrumoApp guarda.");
    else
      dimentica(chiave);
    recinti_[w.percorso] = recinto;
  }
}

void Applicazione::annuncia(const Registro& dopo) {
  const Registro prima = prima_.value_or(Registro{});
  for (const auto& [progetto, avviso] : Decisioni::avvisiPerProgetto(prima, dopo)) {
    // What was shown lately is in the journal, across restarts too: read
    // once, then kept here.
    auto detti = avvisiDetti_.find(progetto);
    if (detti == avvisiDetti_.end())
      detti = avvisiDetti_.emplace(progetto, Decisioni::avvisiDetti(Diario::leggi(progetto))).first;
    Json campi = {{"chiave", avviso.chiave}, {"titolo", avviso.titolo}, {"testo", avviso.testo}};
    if (Decisioni::ripetuto(detti->second, avviso.chiave, dopo.aggiornato)) {
      campi["ripetuto"] = true;
    } else {
      recapita(avviso);
      detti->second[avviso.chiave] = dopo.aggiornato;
    }
    salvato(Diario::scrivi(progetto, dopo.aggiornato, "avviso", campi));
  }
  prima_ = dopo;
}

void Applicazione::recapita(const Avviso& avviso) {
  static const bool conDesktop = access("/usr/bin/notify-send", X_OK) == 0;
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
    mondo_.esegui(c);
  }
}

void Applicazione::passo() {
  alRiparo("passo", "il passo", [&] { passoIntero(); });
}

void Applicazione::passoIntero() {
  const double ora = mondo_.adesso();
  Json config = Dove::leggiJSON(Dove::config());
  Registro registro{ora, {}};
  std::set<std::string> guardati;
  inSquadra_.clear();
  if (auto progetti = config.find("progetti"); progetti != config.end() && progetti->is_object())
    for (auto it = progetti->begin(); it != progetti->end(); ++it) {
      guardati.insert(it.key());
      // One project's fault leaves it out of this registry, never the others.
      alRiparo("passo|" + it.key(), "il passo di " + it.key(), [&] {
        if (auto voce = aggiornaProgetto(it.key(), ora, true)) registro.progetti.emplace(it.key(), std::move(*voce));
      });
    }
  // A project no longer watched is no longer followed either.
  for (auto it = istantanee_.begin(); it != istantanee_.end();) {
    if (guardati.contains(it->first)) {
      ++it;
      continue;
    }
    veglia_.lascia(it->first);
    aTempo_.erase(it->first);
    it = istantanee_.erase(it);
  }
  // Projects that left team mode stop publishing.
  postino_->tieni(inSquadra_);
  registro.aggiornato = mondo_.adesso();
  try {
    Raccoglitore::scrivi(registro, Dove::registro());
    scritto_ = std::make_shared<const Registro>(registro);
    dimentica("registro");
  } catch (const std::exception& e) {
    // Whatever one project holds, the others' guards keep their registry: a
    // project whose entry has no JSON form is left out of it, and named.
    bool tolti = false;
    for (auto it = registro.progetti.begin(); it != registro.progetti.end();) {
      if (Raccoglitore::scrivibile(it->second)) {
        ++it;
        continue;
      }
      diUnaVolta("regole|" + it->first, "non posso usare le regole di " + it->first +
                                            ": hanno un numero che non è finito. Il progetto resta fuori dal "
                                            "registro, gli altri no.");
      it = registro.progetti.erase(it);
      tolti = true;
    }
    try {
      if (!tolti) throw;
      Raccoglitore::scrivi(registro, Dove::registro());
      scritto_ = std::make_shared<const Registro>(registro);
      dimentica("registro");
    } catch (const std::exception& ancora) {
      diUnaVolta("registro", std::string("non riesco a scrivere il registro: ") + ancora.what());
    }
  }
  annuncia(registro);
}

void Applicazione::fermaCandidati() { fermati_ = true; }

bool Applicazione::unioniInCorso() {
  std::lock_guard blocco(mutex_);
  for (const auto& [radice, lavoro] : lavori_)
    if (!finiti_[radice]) return true;
  return false;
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

std::string descrizione(const std::string& radice, const ProgettoRegistro& p, const std::optional<TroncoFermo>& tronco,
                        const std::map<std::string, bool>& sandbox, const Json& verifiche, double ora) {
  std::string testo = p.nome + " (" + radice + "), tronco " + p.tronco + (p.guardia ? "" : ", guardia spenta");
  for (const auto& s : p.sessioni) {
    std::vector<std::string> file = s.file;
    for (const auto& f : s.sporchi)
      if (!contiene(file, f)) file.push_back(f);
    const auto recinto = sandbox.find(s.cartella);
    const std::string comeGira = recinto == sandbox.end() ? "" : recinto->second ? ", in sandbox" : ", senza sandbox";
    testo += "\n  " + s.ramo + (s.remoto.empty() ? "" : " su " + s.remoto) + " (" + Vigile::stati.at(s.stato) +
             comeGira + (s.aspetta ? ", aspetta te: " + *s.aspetta : "") +
             "): " + (file.empty() ? "nessun file" : Decisioni::elencati(file));
  }
  if (!p.coda.empty()) testo += "\n  In coda: " + Decisioni::elencati(p.coda);
  if (!p.raccolta.empty()) testo += "\n  Nella raccolta: " + Decisioni::elencati(p.raccolta);
  for (const auto& c : p.previsti) testo += "\n  Scontro in arrivo: " + Decisioni::elencati(c.rami) + " su " + Decisioni::elencati(c.file);
  // A verification under way shows, with its branches and its last lines.
  for (const auto& riga : Candidati::righe(verifiche, ora, false)) testo += "\n  " + riga;
  if (p.verifica) {
    testo += "\n  Ultima verifica: " + p.verifica->comando + " (" + p.verifica->esito + ")";
    if (p.verifica->esito == "fallita")
      for (const auto& riga : Diario::ultimeRighe(p.verifica->uscita, 5)) testo += "\n    " + riga;
  }
  if (p.semaforo) testo += "\n  " + p.semaforo->ramo + " sta eseguendo " + p.semaforo->cosa;
  if (tronco)
    testo += "\n  La raccolta non segue " + p.tronco +
             (tronco->scontro.file.empty() ? ": non supera la verifica" : ": scontro su " + Decisioni::elencati(tronco->scontro.file));
  return testo;
}
