// How the guard reads the shell commands agents want to run, and the
// project's daily budget. Pure: everything comes from the arguments.
#pragma once

#include "cli/vigile_riga.h"
#include "core/registro.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vigile {

/// One command of a shell line: its words, possibly none.
using Comando = std::vector<std::string>;

/// The separate commands of a shell line, in order, each as the words its
/// program receives (`leggiRiga`): quotes removed, the wrappers that only
/// run their arguments left out, assignments before it dropped. A word the
/// line cannot tell stands as written.
std::vector<Comando> comandi(std::string_view riga);

/// Where git's subcommand stands among the command's words, after git's own
/// options ("-C" and "-c" take the next word with them); the number of words
/// when it is no git command or names none.
size_t sottocomandoGit(const Lancio& lancio);

/// The folder a git command works in: its own, moved by each -C DIR.
std::optional<std::string> cartellaGit(const Lancio& lancio);

/// The refusal when the line merges, rebases onto the trunk, pushes or adds
/// everything; nothing otherwise.
std::optional<std::string> comandoPericoloso(std::string_view comando, std::string_view tronco,
                                             const std::string& drumo);
std::optional<std::string> comandoPericoloso(const std::vector<Lancio>& lanci, std::string_view tronco,
                                             const std::string& drumo);

/// The entry of `riservati`, exactly as listed, that the line runs; nothing
/// when it runs none.
std::optional<std::string> comandoRiservato(std::string_view comando, const std::vector<std::string>& riservati);
std::optional<std::string> comandoRiservato(const std::vector<Lancio>& lanci, const std::vector<std::string>& riservati);

/// The message when the project's agents spent more than the daily limit.
std::optional<std::string> oltreBudget(const ProgettoRegistro& progetto, const std::string& drumo);

/// Whether the line may run even over budget: only git, cd and drumo itself,
/// so that an agent can still save its work and declare it ready.
bool permessoOltreBudget(std::string_view comando);
bool permessoOltreBudget(const std::vector<Lancio>& lanci);

/// The refusal when the line would switch git's own checks off: a git
/// command with --no-verify, with core.hooksPath (in any letter case) among
/// its words, or a commit with -n among its short options; or an
/// assignment or export that names core.hooksPath.
std::optional<std::string> controlliGitSpenti(std::string_view comando);
std::optional<std::string> controlliGitSpenti(const std::vector<Lancio>& lanci);

/// A file or folder a line writes, removes or replaces.
struct Bersaglio {
  /// Absolute, its "." and ".." steps resolved by name.
  std::string percorso;
  /// Everything inside goes with it: rm -r, mv of a folder, rsync --delete.
  bool conContenuto = false;
  bool operator==(const Bersaglio&) const = default;
};

/// A file's text, for the patches a line applies; nothing when it cannot be
/// read.
using LeggiFile = std::function<std::optional<std::string>(const std::string& percorso)>;

/// What the commands write: their redirections' targets and what the file
/// commands write, remove, move, link or restore (tee, sed -i, perl -i, cp,
/// mv, install, ln, rsync, rm, touch, truncate, dd of=, git checkout --,
/// git restore), and, with `leggi`, the files that git apply and patch
/// change as the patch file on the line names them. A copy into a folder
/// also names the file as it lands there. Targets the line cannot tell are
/// left out.
std::vector<Bersaglio> bersagli(const std::vector<Lancio>& lanci, const LeggiFile& leggi = {});

/// The files a patch changes, as its headers name them: `togli` leading
/// steps dropped from each, or, when negative, every step but the last.
std::vector<std::string> fileDellaPatch(std::string_view patch, int togli);

/// How long ago, in words: "adesso", "1 minuto fa", "5 ore fa".
std::string quanto(int64_t secondi);

}  // namespace Vigile
