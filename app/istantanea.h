// One project's state as a pass of DrumoApp sees it: everything the pass
// reads from git and from the data folder, gathered in one place, in parts
// that can be gathered again one by one. The decisions (app/decisioni.h)
// read only this; the pass then acts on what they decided.
#pragma once

#include "app/squadra.h"
#include "app/stato.h"
#include "app/veglia.h"
#include "app/worktree.h"
#include "core/impostazioni.h"
#include "core/json.h"
#include "core/mondo.h"
#include "core/raccoglitore.h"
#include "core/registro.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

/// The parts of a snapshot to gather (again). A pass that knows what changed
/// since the last one gathers only those parts and keeps the rest; what asks
/// no git (the data folder's files: the ready store, the application's state,
/// the settings with drumo.toml, today's spending, the semaphore and the
/// reservations; the activity by the files' times) is cheap and read on every
/// pass.
struct Parti {
  /// Forget what was kept and ask git everything again.
  bool daCapo = true;
  /// The worktrees with each one's branch and head (git worktree list).
  bool elenco = true;
  /// The trunk and every branch's tip (the collection branch's included);
  /// the files of each branch whose tip, the trunk's or the collection's
  /// moved; the branches already in the collection, the heads the ready
  /// declarations cover, and whether the collection lacks commits of the
  /// trunk (those two also when the declarations changed).
  bool rami = true;
  /// The uncommitted files of every worktree; else only of those named in
  /// `sporchi`, of new ones and of those whose head or branch changed.
  bool tuttiSporchi = true;
  std::set<std::string> sporchi;
  /// Whether the git hooks guard is installed; asked too when the project's
  /// setting for it changed.
  bool hook = true;

  static Parti tutte() { return {}; }
  /// What the watch says to read again.
  static Parti da(const DaRileggere& cambi);
};

/// What a snapshot keeps of one worktree between passes.
struct FattiWorktree {
  FattiSessione fatti;
  /// The tips the branch's files were asked for; empty when they depend on
  /// something else and are asked whenever the branches are read.
  std::string chiaveFile;
  bool operator==(const FattiWorktree&) const = default;
};

struct IstantaneaProgetto {
  std::string radice;
  /// The moment of the gathering; ages are measured from it.
  double ora = 0;
  /// Why the project could not be read at all (it is then left out of the
  /// registry and said once); empty when it could.
  std::string guasto;
  /// Git did not answer one of the gathering's questions in time: the
  /// snapshot is the one before that gathering, which the pass must not take
  /// as news, and the next gathering asks everything again.
  bool tardi = false;

  // elenco
  std::vector<Worktree> worktree;

  // rami
  std::string tronco = "main";
  /// Branch -> tip commit, the collection branch included.
  std::map<std::string, std::string> punte;
  /// The branches whose tip is in the collection branch.
  std::vector<std::string> nellaRaccolta;
  /// The collection's own merges the trunk lacks (`Raccoglitore::lineaRaccolta`),
  /// and the tips of trunk and collection it was asked for.
  std::set<std::string> linea;
  std::string chiaveLinea;
  /// The heads of the declarations the application's state does not know
  /// yet, as the branch's reflog had them at the moment of the declaration.
  std::map<std::string, Dichiarazione> alDichiarare;
  /// The declared branches whose declared head is in the collection branch.
  std::vector<std::string> coperti;
  /// The collection branch exists and lacks commits of the trunk.
  bool troncoAvanti = false;
  /// The declarations the last three were worked out for.
  Json prontiVisti;
  std::map<std::string, Dichiarazione> dichiaratiVisti;

  /// Each session's worktree: what git said of it, by path.
  std::map<std::string, FattiWorktree> fatti;
  /// Each worktree's last activity, seconds since 1970 (0: unknown).
  std::map<std::string, double> attivita;
  /// The collector's fresh entry, before the queue and the application's fields.
  ProgettoRegistro raccolto;

  // The data folder's files, read on every pass.
  /// The ready store's object of the project.
  Json pronti = Json::object();
  /// The application's own state (applicazione.json).
  StatoProgetto stato;
  /// config.json with drumo.toml.
  ImpostazioniProgetto impostazioni;
  /// The rules drumo.toml states with a value that could not be used.
  std::vector<std::string> regoleScartate;
  /// Today's spending.
  double spesaOggi = 0;
  /// The semaphore and the reservations.
  std::optional<Lanterna> semaforo;
  std::vector<Prenotazione> prenotazioni;
  /// The sessions that wait for the person, as their hooks wrote them
  /// (attese.json, every project's).
  Json attese = Json::object();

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
/// `elencoLetto` is called once the list of worktrees is read, before git
/// is asked anything about them: a watch set up there misses nothing that
/// the questions after it do not see. Then asks git about the predicted
/// conflicts not known yet. Every question goes to git through `mondo`. A
/// question git did not answer in time (a slow disk, a huge worktree) is no
/// answer: an empty list in its place would be taken for "nothing dirty", "no
/// branch", "no longer a repository", and kept until the next change, so the
/// snapshot is left as it was and says `tardi`. A prediction of conflicts
/// that git could not make in time is only asked again later.
void raccogli(IstantaneaProgetto& istantanea, const std::string& radice, double ora, const Parti& parti,
              const ProgettoRegistro* prima,
              const std::function<void(const std::vector<Worktree>&)>& elencoLetto = {},
              Mondo& mondo = mondoReale());

/// A whole fresh snapshot.
IstantaneaProgetto raccogli(const std::string& radice, double ora, const ProgettoRegistro* prima);

}  // namespace Istantanea
