// The git hooks guard: three hook scripts in the repository's shared hooks
// folder call back into drumo, which refuses an agent's pushes, its merge
// commits and its commits of files that another branch has reserved.
#pragma once

#include "core/registro.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GuardiaGit {

/// The hooks handled, in the order they are installed and reported.
inline const std::vector<std::string> nomi = {"pre-push", "pre-merge-commit", "pre-commit"};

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

/// True when the hooks folder's pre-push file is readable UTF-8 and carries
/// the marker.
bool installata(const std::string& cwd);

struct EsitoInstallazione {
  bool ok = false;
  std::string msg;  // for the application to show
};

/// Writes the three scripts for the program at the absolute path `agente`,
/// leaving alone the user's own hooks and naming them in the message.
EsitoInstallazione installa(const std::string& cwd, const std::string& agente);

/// Removes the scripts that carry the marker; the user's hooks stay.
void togli(const std::string& cwd);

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
/// a text refuses and explains. An agent may merge the collection branch into
/// its own, because Drumo itself tells it to when its branch does not merge;
/// concluding such a merge, only what the branch adds to the collection is
/// checked against other branches' reservations. `drumo` is the program's
/// quoted path, for the text that tells the agent to run it. Pure.
std::optional<std::string> decidi(const std::string& nome, const std::string& cwd, const std::string& ramo,
                                  const std::vector<std::string>& inScena, const std::optional<Registro>& registro,
                                  double ora, bool io, const std::string& drumo, const Unione& unione = {});

}  // namespace GuardiaGit

/// `drumo githook <nome>`: reads the registry, the branch, the staged files
/// and the merge in progress, decides, and writes a refusal on standard error.
/// The exit status is 1 for a refusal (git then aborts), else 0.
int32_t githook(const std::string& nome, const std::string& drumo);
