// One project's state as a pass of DrumoApp sees it: everything the pass
// reads from git and from the data folder, gathered in one place, in parts
// that can be gathered again one by one. The decisions (app/decisioni.h)
// read only this; the pass then acts on what they decided.
#pragma once

#include "app/squadra.h"
#include "app/stato.h"
#include "app/worktree.h"
#include "core/impostazioni.h"
#include "core/json.h"
#include "core/raccoglitore.h"
#include "core/registro.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

/// The parts of a snapshot to gather (again). A pass that knows what changed
/// since the last one gathers only those parts and keeps the rest.
struct Parti {
  /// The worktrees (git worktree list), the activity of each, and the
  /// collector's entry built from them and from the ready store's notes:
  /// the part that runs git once or more per session.
  bool worktree = true;
  /// The ready store's object of the project.
  bool pronti = true;
  /// The branches' tips, which of them are in the collection branch, the
  /// heads the ready declarations cover, and whether the collection lacks
  /// commits of the trunk.
  bool raccolta = true;
  /// The application's own state (applicazione.json).
  bool stato = true;
  /// config.json with drumo.toml, and today's spending.
  bool impostazioni = true;
  /// The semaphore and the reservations.
  bool blocchi = true;
  /// Whether the git hooks guard is installed.
  bool hook = true;

  static Parti tutte() { return {}; }
  static Parti nessuna() { return {false, false, false, false, false, false, false}; }
};

struct IstantaneaProgetto {
  std::string radice;
  /// The moment of the gathering; ages are measured from it.
  double ora = 0;
  /// Why the project could not be read at all (it is then left out of the
  /// registry and said once); empty when it could.
  std::string guasto;

  // worktree
  std::vector<Worktree> worktree;
  /// Each worktree's last activity, seconds since 1970 (0: unknown).
  std::map<std::string, double> attivita;
  /// The collector's fresh entry, before the queue and the application's fields.
  ProgettoRegistro raccolto;

  // pronti
  Json pronti = Json::object();

  // raccolta
  /// The branches whose tip is in the collection branch.
  std::vector<std::string> nellaRaccolta;
  /// Branch -> tip commit, the collection branch included.
  std::map<std::string, std::string> punte;
  /// The heads of the declarations the application's state does not know
  /// yet, as the branch's reflog had them at the moment of the declaration.
  std::map<std::string, Dichiarazione> alDichiarare;
  /// The declared branches whose declared head is in the collection branch.
  std::vector<std::string> coperti;
  /// The collection branch exists and lacks commits of the trunk.
  bool troncoAvanti = false;

  // stato
  StatoProgetto stato;

  // impostazioni
  ImpostazioniProgetto impostazioni;
  double spesaOggi = 0;

  // blocchi
  std::optional<Lanterna> semaforo;
  std::vector<Prenotazione> prenotazioni;

  // hook
  bool hookInstallati = false;

  /// Team mode: this machine's name ("" when it has none that will do) and
  /// the teammates' documents last read, which the application sets before
  /// gathering; they count only while the project is in team mode.
  std::string macchina;
  std::vector<Squadra::Documento> compagni;

  /// The predictions git gave for pairs of tips the application had not
  /// asked about before (key as in `StatoProgetto::previsti`); nothing when
  /// git could not tell. Asked after the other parts, for the pairs the
  /// decisions name.
  std::map<std::string, std::optional<std::vector<std::string>>> conflitti;
};

namespace Istantanea {

/// The folder of the project's collection worktree (never an agent's session).
std::string cartellaRaccolta(const std::string& radice);

/// Gathers the given parts of the project at `radice` into `istantanea`,
/// leaving the others as they are; `prima` is the entry the application
/// wrote last (its dirty files tell where to look for recent activity).
/// Then asks git about the predicted conflicts not known yet.
void raccogli(IstantaneaProgetto& istantanea, const std::string& radice, double ora, const Parti& parti,
              const ProgettoRegistro* prima);

/// A whole fresh snapshot.
IstantaneaProgetto raccogli(const std::string& radice, double ora, const ProgettoRegistro* prima);

}  // namespace Istantanea
