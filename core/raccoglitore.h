// The collector: turns what git says about a project, and what the
// application knows of its running sessions, into the project's registry
// entry; and writes the registry file.
#pragma once

#include "core/json.h"
#include "core/mondo.h"
#include "core/registro.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The application's view of one running agent session.
struct SessioneVista {
  SessioneVista(std::string id, std::string cwd, std::string ramo, int64_t eta, std::string file)
      : id(std::move(id)), cwd(std::move(cwd)), ramo(std::move(ramo)), eta(eta), file(std::move(file)) {}
  std::string id;
  /// The session's working folder: a worktree of the project or a folder in one.
  std::string cwd;
  /// Empty when the application does not know it.
  std::string ramo;
  /// Seconds since the session's last activity.
  int64_t eta;
  /// The application's own text; the collector does not read it.
  std::string file;
  bool operator==(const SessioneVista&) const = default;
};

/// What git says of one session's worktree: the facts its entry is made of.
/// A long-lived caller keeps them and asks git again only for what changed.
struct FattiSessione {
  /// The view's branch, else what git names the worktree's HEAD.
  std::string ramo;
  /// The worktree's top folder.
  std::string radice;
  /// The commit at HEAD, or whatever git printed when it could not say.
  std::string testa;
  /// The branch's files since it left the trunk; empty on the trunk.
  std::vector<std::string> file;
  /// The uncommitted files.
  std::vector<std::string> sporchi;
  bool operator==(const FattiSessione&) const = default;
};

namespace Raccoglitore {

// Every question below is asked of git through `mondo`, the real one unless
// a test hands its own.

/// The project's trunk: "main" when that branch exists, else "master" when
/// that one does, else "main" (also when git fails).
std::string tronco(const std::string& radice, Mondo& mondo = mondoReale());

/// The paths that `ramo` changed since it left the trunk (three-dot diff),
/// sorted; empty when git fails.
std::vector<std::string> fileDelRamo(const std::string& progetto, const std::string& tronco,
                                     const std::string& ramo, Mondo& mondo = mondoReale());

/// The commits of the collection branch's own line (its first parents) that
/// the trunk lacks: the collection's merges. Empty when there is no
/// collection branch or git fails.
std::set<std::string> lineaRaccolta(const std::string& progetto, const std::string& tronco,
                                    Mondo& mondo = mondoReale());

/// The paths `ramo` would bring into the collection. A branch that merged the
/// collection branch changed what differs between the collection's commit it
/// last took and its tip (its own changes and its conflict resolutions, not
/// what came in with the collection), or, when the collection's commit it
/// meets is off the collection's own line, what its own first-parent line
/// changes; any other branch's files are `fileDelRamo`. `linea` is
/// `lineaRaccolta` of the project.
std::vector<std::string> filePropri(const std::string& progetto, const std::string& tronco, const std::string& ramo,
                                    const std::set<std::string>& linea, Mondo& mondo = mondoReale());

/// The paths with uncommitted changes in the worktree at `cartella`,
/// untracked ones included, sorted; empty when git fails.
std::vector<std::string> fileSporchi(const std::string& cartella, Mondo& mondo = mondoReale());

/// Branch -> note of the project's ready declarations. A declaration without
/// a string "nota" is left out.
std::map<std::string, std::string> pronti(const std::string& progetto);
/// The notes of one project's object of the ready store, as `pronti` gives
/// them: for a caller that has read the store already.
std::map<std::string, std::string> prontiDi(const Json& dichiarazioni);

/// A fresh entry for the project at `radice`. A session whose folder is gone
/// is left out; a failing git never stops it.
ProgettoRegistro progetto(const std::string& radice, const std::vector<SessioneVista>& sessioni,
                          const std::map<std::string, std::string>& pronti);

// The collector's entry apart from its git calls: `progetto` is `fatti` for
// each live session, then `sessione` and `voce`, which ask git nothing.

/// The branch tips of the project, branch -> commit, from one
/// `for-each-ref` over refs/heads; empty when git fails.
std::map<std::string, std::string> punte(const std::string& radice, Mondo& mondo = mondoReale());
/// The trunk among the branches of `punte`, by the rule of `tronco`.
std::string troncoDi(const std::map<std::string, std::string>& punte);
/// The branch `progetto` gives the session: the view's, else git's name of HEAD.
std::string ramoDi(const SessioneVista& vista, Mondo& mondo = mondoReale());
/// What `git rev-parse HEAD` prints in `cartella`, whatever its success.
std::string testaDi(const std::string& cartella, Mondo& mondo = mondoReale());
/// Everything git says of one live session, asked as `progetto` asks it;
/// `linea` is `lineaRaccolta` of the project.
FattiSessione fatti(const std::string& radice, const std::string& tronco, const std::set<std::string>& linea,
                    const SessioneVista& vista);
/// One session of the entry, from its view, its facts and the notes of the ready declarations.
Sessione sessione(const SessioneVista& vista, const FattiSessione& fatti, const std::map<std::string, std::string>& pronti);
/// A fresh entry from its sessions, as `progetto` makes it; `guardia` is the project's setting.
ProgettoRegistro voce(const std::string& radice, const std::string& tronco, std::vector<Sessione> sessioni,
                      bool guardia);

/// Applies the merge queue's outcome: `ordine` is the queue order of the
/// ready store, `uniti` the branches already in the collection branch,
/// `daSistemare` those whose merge or verification failed.
void applicaCoda(ProgettoRegistro& progetto, const std::vector<std::string>& ordine,
                 const std::vector<std::string>& uniti, const std::map<std::string, Scontro>& daSistemare);

/// Writes the registry compactly with sorted keys, replacing the file in one
/// step. The only operation of the collector that fails loudly: it throws
/// std::system_error with the cause when the folder cannot be made, a number
/// cannot be written as JSON or the file cannot be replaced; the old file
/// then stays.
void scrivi(const Registro& registro, const std::string& in);

/// Whether the project's entry has a JSON form: no NaN, no infinity in it.
bool scrivibile(const ProgettoRegistro& progetto);

// The parsers of git's output, apart from the runs that produce it.

/// The trunk named by the output of `for-each-ref --format=%(refname:short) refs/heads`.
std::string troncoDa(std::string_view rami);
/// Branch -> commit from the lines "commit branch" of
/// `for-each-ref --format=%(objectname) %(refname:short) refs/heads`.
std::map<std::string, std::string> punteDa(std::string_view uscita);
/// The sorted paths of NUL-separated output (`diff --name-only -z`).
std::vector<std::string> percorsiDa(std::string_view uscita);
/// The sorted paths of `status --porcelain -z` output, each rename or copy
/// once, under its new path.
std::vector<std::string> sporchiDa(std::string_view uscita);

}  // namespace Raccoglitore

/// The paths touched by more than one branch, sorted by path; merged
/// sessions do not count, and a branch counts once however many sessions
/// it has.
std::vector<Sovrapposizione> sovrapposizioni(const std::vector<Sessione>& sessioni);
