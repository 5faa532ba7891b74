// The stand-in for the desktop application: it keeps registro.json fresh,
// merges ready branches one at a time into the collection branch, runs the
// verification after each merge, and announces what changed.
#pragma once

#include "app/decisioni.h"
#include "app/impostazioni_agente.h"
#include "app/istantanea.h"
#include "app/veglia.h"
#include "app/postino.h"
#include "core/dove.h"
#include "core/mondo.h"
#include "core/registro.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

struct OpzioniApplicazione {
  /// Seconds a verification may run before it is stopped and counts as failed.
  double limiteVerifica = 600;
  /// Merges run on a worker thread, so the registry stays fresh meanwhile;
  /// false runs them within the pass (one pass and exit).
  bool unioniInDisparte = true;
  /// Show notifications on the desktop too, where notify-send exists.
  bool desktop = true;
  /// Seconds between two full checks of a project, which ask git everything
  /// whatever the watches said.
  double controlloCompleto = 300;
  /// Folders watched in one worktree at most; a larger one has its listing
  /// compared instead, all such listings together taking at most
  /// `quotaConfronti` of one core (infinity: compared on every pass).
  size_t cartellePerWorktree = 4096;
  double quotaConfronti = 0.01;
};

class Applicazione {
public:
  /// Git, the verifications and the clock are `mondo`'s, for the passes,
  /// the merge runs and team mode alike.
  Applicazione(OpzioniApplicazione opzioni, std::ostream& out, std::ostream& err, Mondo& mondo = mondoReale());
  ~Applicazione();

  /// One refresh pass over every project of config.json: builds each entry,
  /// writes the registry, announces the changes, starts merges. Whatever a
  /// project's part of it throws is said once and leaves that project out of
  /// this pass alone; the next pass tries again.
  void passo();
  /// Waits for the merges under way.
  void aspetta();
  /// Stops the verifications of candidates verified side by side: nothing
  /// lands after them, and their run ends soon. A merge run one at a time
  /// goes on.
  void fermaCandidati();
  /// True while a merge run (and its verification) is under way.
  bool unioniInCorso();
  /// Readable when a watched folder changed: the loop's wake-up for commits
  /// and edits; -1 where there is none.
  int descrittoreCambi() const { return veglia_.descrittore(); }
  /// The registry as the last pass wrote it; null until a pass could write
  /// one. Never changed once made: the panel is handed it, to show without
  /// reading back the file.
  std::shared_ptr<const Registro> registroScritto() const { return scritto_; }

private:
  /// One project's pass: gathers its snapshot, again only in the parts the
  /// watch says changed (all of it with `daCapo`), decides from it
  /// (app/decisioni.h), then acts: remembers the predictions, installs or
  /// removes the git hooks, starts the merges. Nothing when the project
  /// cannot be read.
  std::optional<ProgettoRegistro> aggiornaProgetto(const std::string& radice, double ora, bool conUnioni,
                                                   bool daCapo = false);
  /// Brings the trunk and the queue into the collection, on a worker thread;
  /// `inizio` is when the pass began gathering the snapshot decided on, on
  /// the monotonic clock.
  void avviaUnioni(const std::string& radice, const Decisioni::Decisione& decisione, double inizio);
  void unisciCoda(const std::string& radice, const Decisioni::Decisione& decisione);
  void passoIntero();
  /// Runs `fai` behind a barrier: what it throws is said once under `chiave`
  /// ("`cosa` si è fermato (...)"), forgotten once it runs through again.
  void alRiparo(const std::string& chiave, const std::string& cosa, const std::function<void()>& fai);
  /// Keeps the wall of each agent worktree's settings in step with the
  /// project's reservations: a worktree's file is rewritten, once, only when
  /// its wall changed since the pass that last wrote it.
  void tieniRecinti(const std::string& radice, const IstantaneaProgetto& istantanea, const ProgettoRegistro& voce);
  void annuncia(const Registro& dopo);
  /// Shows one notification, on the desktop too when asked.
  void recapita(const Avviso& avviso);
  /// Says a fault on standard error once, not on every pass.
  void diUnaVolta(const std::string& chiave, const std::string& messaggio);
  void dimentica(const std::string& chiave);
  /// Says once that a data file could not be changed, and forgets it once a
  /// change of it works again: the next pass tries again on its own.
  void salvato(const Dove::Cambio& cambio);

  OpzioniApplicazione opzioni_;
  std::ostream& out_;
  std::ostream& err_;
  Mondo& mondo_;
  std::mutex mutex_;
  std::atomic<bool> fermati_ = false;
  std::optional<Registro> prima_;
  std::shared_ptr<const Registro> scritto_;
  std::set<std::string> detti_;
  /// The projects whose leftover candidates' worktrees were removed.
  std::set<std::string> puliti_;
  /// Per project: notification key -> when it was last shown.
  std::map<std::string, std::map<std::string, double>> avvisiDetti_;
  /// The last snapshot of each project, gathered again part by part.
  std::map<std::string, IstantaneaProgetto> istantanee_;
  /// When each project's last snapshot was gathered with every answer of git
  /// in time, on the monotonic clock.
  std::map<std::string, double> aTempo_;
  /// What changed in each project's folders since its last pass.
  Veglia veglia_;
  std::map<std::string, std::unique_ptr<std::thread>> lavori_;
  std::map<std::string, bool> finiti_;
  /// The wall last brought into each agent worktree's settings, by folder.
  std::map<std::string, ImpostazioniAgente::Recinto> recinti_;
  /// When each project's last merge run ended, on the monotonic clock.
  std::map<std::string, double> fineUnioni_;
  /// Team mode: this machine's name, and the projects in team mode this pass.
  Squadra::Macchina macchina_;
  std::set<std::string> inSquadra_;
  /// Last, so that it goes first: its threads speak through the members above.
  std::unique_ptr<Squadra::Postino> postino_;
};


/// A project's state in a few lines, for a person; `tronco` is the trunk's
/// clash with the collection, when there is one; `sandbox` says, by session
/// folder, whether its agent runs in its own sandbox (a folder not there:
/// its settings are not Drumo's); `verifiche` what `Candidati::leggi`
/// gives, seen at `ora`.
std::string descrizione(const std::string& radice, const ProgettoRegistro& progetto,
                        const std::optional<TroncoFermo>& tronco = std::nullopt,
                        const std::map<std::string, bool>& sandbox = {}, const Json& verifiche = Json(),
                        double ora = 0);
