// The git hooks guard: four hook scripts in the repository's shared hooks
// folder call back into drumo, which refuses an agent's pushes, its merge
// commits, its commits of files that another branch has reserved, and any
// move of the trunk or the collection branch that Drumo did not make.
#pragma once

#include "core/mondo.h"
#include "core/registro.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace GuardiaGit {

/// The hooks handled, in the order they are installed and reported.
inline const std::vector<std::string> nomi = {"pre-push", "pre-merge-commit", "pre-commit",
                                              "reference-transaction"};

/// A hook file holding this line anywhere was written by Drumo; any other hook
/// file is the user's and is never overwritten or deleted.
inline const std::string segno = "# drumo-guardia";

/// The hooks folder shared by every worktree of the repository that holds
/// `cwd` (git's common folder + "/hooks"); core.hooksPath is not consulted.
std::string cartellaHook(const std::string& cwd);

/// The script written for hook `nome`: it runs the program at `agente` with
/// githook, the hook's name and every argument git gave the hook. Inside the
/// double quotes the characters the shell would still read (", $, ` and \)
/// are escaped, so an unusual path can only ever name the program.
std::string script(const std::string& nome, const std::string& agente);

/// The folder git really runs hooks from: core.hooksPath when it is set,
/// made absolute from `cwd`; the hooks folder of `cartellaHook` otherwise.
/// Both come from one run of git.
struct CartelleHook {
  std::string comune;  // as `cartellaHook` gives it
  std::string usata;
};
CartelleHook cartelleHook(const std::string& cwd, Mondo& mondo = mondoReale());

/// The refusal to install where git would never run the scripts: nothing
/// when git runs the hooks of the common folder.
std::optional<std::string> altroPercorso(const CartelleHook& cartelle);

/// True when git runs the common folder's hooks, its pre-push file is
/// readable UTF-8 and carries the marker, and there is a reference-transaction
/// hook (Drumo's, or the user's own, which is never replaced): so an
/// installation made before that hook existed is made again.
bool installata(const std::string& cwd, Mondo& mondo = mondoReale());

struct EsitoInstallazione {
  bool ok = false;
  std::string msg;  // for the application to show
};

/// Writes the scripts for the program at the absolute path `agente`, leaving
/// alone the user's own hooks and naming them in the message. Where git runs
/// hooks from another folder (core.hooksPath) it writes nothing and says so:
/// that folder is the user's.
EsitoInstallazione installa(const std::string& cwd, const std::string& agente);

/// Removes the scripts that carry the marker; the user's hooks stay.
void togli(const std::string& cwd);

/// The repository's common git folder as git gives it to a hook run in
/// `cwd`: GIT_COMMON_DIR, else the common folder of GIT_DIR (a linked
/// worktree's git folder names it in its commondir file), else that of the
/// ".git" of `cwd`, where git runs the hooks of a repository with a working
/// tree. Read from the environment and the repository's files; only when
/// these give no folder is git asked. Absolute, with links resolved.
std::string comune(const std::string& cwd);

/// The watched project whose repository has the common git folder `comune`
/// (as `comune` gives it): a worktree created anywhere, or none at all, is
/// the same project. "" when no project of the registry has it. Reads each
/// project's ".git".
std::string progettoDi(const std::string& comune, const Registro& registro);

/// A merge in progress, as the hook found it.
struct Unione {
  /// The commits git is merging into the branch.
  std::vector<std::string> commit;
  /// The commit of the collection branch; "" when there is none.
  std::string raccolta;
  /// While a merge of the collection branch is concluded with git commit: the
  /// staged paths that differ from the collection's commit, that is the
  /// branch's own work and the conflicts it resolved.
  std::vector<std::string> oltreRaccolta = {};
};

/// True when what is being merged is the collection branch and nothing else.
bool soloRaccolta(const Unione& unione);

/// The decision for one hook run, from what the hook read: nothing allows,
/// a text refuses and explains. `progetto` is the key of the project the
/// repository belongs to ("" when none). An agent may merge the collection
/// branch into its own, because Drumo itself tells it to when its branch does
/// not merge; concluding such a merge, only what the branch adds to the
/// collection is checked against other branches' reservations. `drumo` is the
/// program's quoted path, for the text that tells the agent to run it. Pure.
std::optional<std::string> decidi(const std::string& nome, const std::string& progetto, const std::string& ramo,
                                  const std::vector<std::string>& inScena, const std::optional<Registro>& registro,
                                  double ora, bool io, const std::string& drumo, const Unione& unione = {});

/// One line "<old> <new> <ref>" of a reference-transaction hook's input.
struct Aggiornamento {
  std::string vecchio;
  std::string nuovo;
  std::string ref;
  bool operator==(const Aggiornamento&) const = default;
};

/// The updates of git's lines on a reference-transaction hook's input.
std::vector<Aggiornamento> aggiornamentiDa(std::string_view righe);

/// An object id of zeros: the ref does not exist before, or after, the update.
bool nullo(std::string_view id);

/// The decision on a reference transaction git has prepared, from the refs it
/// is about to update: the trunk and the collection move only through Drumo
/// (the application's git carries DRUMO_IO=1), under the same conditions as
/// the other hooks. Pure.
std::optional<std::string> decidiRiferimenti(const std::string& progetto,
                                             const std::vector<Aggiornamento>& aggiornamenti,
                                             const std::optional<Registro>& registro, double ora, bool io);

/// The updates that give an agent's branch new content: a branch of one of
/// the project's sessions, other than the trunk and the collection, moved to
/// a commit. Its content is then checked against other branches'
/// reservations, whatever git command moved it. Pure.
std::vector<Aggiornamento> ramiDaControllare(const std::vector<Aggiornamento>& aggiornamenti,
                                             const ProgettoRegistro& progetto);

/// The refusal when the paths a branch's new tip changes (`portati`, in git's
/// order) include one that a branch other than `ramo` has reserved: the
/// text of the commit's refusal, naming the first such path. Pure.
std::optional<std::string> prenotatoNelRamo(const std::string& ramo, const std::vector<std::string>& portati,
                                            const ProgettoRegistro& progetto);

}  // namespace GuardiaGit

/// `drumo githook <nome>`: reads the registry, the branch, the staged files
/// and the merge in progress, decides, and writes a refusal on standard error.
/// The exit status is 1 for a refusal (git then aborts), else 0. `drumo` is
/// the program's quoted path. `daGit` are the arguments git gave the hook;
/// only reference-transaction reads them (its state) and its standard input,
/// and in every state but "prepared" it ends at once.
int32_t githook(const std::string& nome, const std::string& drumo, const std::vector<std::string>& daGit = {});
