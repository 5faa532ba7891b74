// An agent's own settings, written into its worktree: the hooks that run
// drumo on every tool call and the MCP server, merged into whatever the files
// already hold, and kept out of git so the worktree stays clean. With them
// the wall under the guard: the agent's own OS sandbox for its shell, and
// the permission rules that keep its other tools off the same paths.
#pragma once

#include "core/impostazioni.h"
#include "core/json.h"
#include "core/nomi.h"
#include "core/registro.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ImpostazioniAgente {

/// Relative to the worktree's top folder. The local settings file is the one
/// never committed; the MCP servers of a folder live in .mcp.json.
inline const std::string fileImpostazioni = ".claude/settings.local.json";
inline const std::string fileMcp = ".mcp.json";
/// The name the server has in .mcp.json and in the approval list.
inline const std::string server = "drumo";
/// The tools whose use the guard looks at before they run.
inline const std::string strumenti = "Edit|Write|MultiEdit|NotebookEdit|Bash|Read";

/// The agent's settings files, relative to a worktree's top folder: an agent
/// that rewrote any of them could take its own wall down.
inline const std::vector<std::string>& fileDellAgente = Nomi::fileDellAgente;

/// What the wall around one agent is computed from.
struct Luoghi {
  std::string worktree;   // the agent's worktree, absolute
  std::string radice;     // the project's main worktree
  std::string gitComune;  // the repository's common git folder
  std::string tronco;
  std::string dati;  // Drumo's data folder, absolute
  std::string ramo;  // the agent's branch
  /// The project's live reservations, every branch's.
  std::vector<Prenotazione> prenotazioni;
  /// The shell runs inside the agent's own sandbox.
  bool sandbox = true;
  /// The names in the data folder, and whether a path exists. The sandbox
  /// walls only what is there: a path it cannot find it covers, for the
  /// length of each command, with a file no one can read, and git stops at
  /// such a file in its folder; a reserved file not made yet would trip the
  /// agent's own build. Those the guard keeps, and the next pass walls them
  /// once they exist.
  std::vector<std::string> nelDati;
  std::function<bool(const std::string&)> esiste = [](const std::string&) { return true; };
};

/// The files of the data folder the agent's own commands write (drumo
/// pronto, annulla, prenota, libera, fai): the sandbox leaves them writable.
inline const std::vector<std::string> datiDellAgente = {"pronti.json", "pronti.json.lock", "prenotazioni.json",
                                                        "prenotazioni.json.lock", "semaforo"};
/// The data folder's files that DrumoApp or the hook replaces while agents
/// work: left out of the shell's wall (a mount of a file replaced under it
/// fails the command) and of the write tools' deny rules, which the agent
/// adds to that wall; the hook refuses the write tools the data folder.
inline const std::vector<std::string> datiRiscritti = {"registro.json", "applicazione.json", "attese.json",
                                                       "promemoria.json"};

/// The wall: what the agent's shell may write besides its worktree, what no
/// tool of it may write or read, and the places whose entries are Drumo's.
struct Recinto {
  bool sandbox = true;
  /// The sandbox's allowWrite: the common git folder, where commits go, and
  /// the data folder, for the agent's own commands.
  std::vector<std::string> scrivibili;
  /// denyWrite for the shell: git's hooks, config, packed refs and the refs
  /// of the trunk and the collection, the data folder's files but the
  /// agent's, the worktree's .claude folder and .mcp.json, the files other
  /// branches reserved. The main worktree is out of the shell's reach anyway.
  std::vector<std::string> protetti;
  /// Edit denied to the write tools (the agent adds these to the shell's
  /// wall too): the same, but each settings file of the worktree and of the
  /// main worktree in place of the .claude folder, and without the reserved
  /// files, which the guard refuses in its own words.
  std::vector<std::string> nonModificabili;
  /// denyRead for the shell, and Read denied: the panel's address and token.
  std::vector<std::string> nascosti;
  /// An entry of the settings on a path in the data folder or the git folder,
  /// on a settings file of either worktree, or (for writing) below the
  /// agent's worktree, is Drumo's: it is replaced at every merge, so a
  /// released reservation is lifted. Other entries are the user's.
  std::string worktree, radice, gitComune, dati;
  bool operator==(const Recinto&) const = default;
};

/// The wall of one agent. A reservation entry that does not name a path
/// inside the worktree (empty, the worktree itself, ".." out of it) walls
/// nothing. Pure.
Recinto recinto(const Luoghi& luoghi);

/// The places as the disk has them now: the common git folder, the data
/// folder (absolute) and its names, and whether a path exists; the rest as
/// given.
Luoghi luoghiSulDisco(const std::string& worktree, const std::string& radice, const std::string& ramo,
                      const std::string& tronco, std::vector<Prenotazione> prenotazioni, bool sandbox);

/// Whether the agents' sandbox can run on this machine: on Linux, bwrap and
/// socat on the PATH.
bool sandboxDisponibile();
/// Whether the project's agents run sandboxed: the setting when the user
/// gave one, else whether the sandbox can run here.
bool sandboxVoluta(const ImpostazioniProgetto& impostazioni);

/// The line that tells a person how the project's agents run: sandboxed,
/// or not and why, with what to do about it. Pure.
std::string rigaSandbox(const std::optional<bool>& scelta, bool disponibile);

/// Drumo's hooks for the program at `drumo`, in the exec form (no shell in
/// between), its server approved by name, and its tools and commands
/// allowed (`permessi`).
Json impostazioni(const std::string& drumo);

/// What the agent may run without asking the person: each of Drumo's MCP
/// tools, and the agent's commands of `drumo` (pronto, annulla, prenota,
/// libera, fai) as the guard's texts write them, the path quoted, and bare
/// too when the path needs no quoting.
std::vector<std::string> permessi(const std::string& drumo);

/// True when a permission rule is one `permessi` writes, for any drumo:
/// that is how the rules of an earlier install are found again.
bool permessoDiDrumo(std::string_view regola);
/// The MCP server entry for the program at `drumo`.
Json serverMcp(const std::string& drumo);

/// True when a hook's or a server's entry runs a program named drumo: the
/// "command" itself in the exec form, its first word in the one-line form.
/// That is how an entry written by any earlier install is found again.
bool diDrumo(const Json& voce);

/// A merge's outcome: the new content, or why the file is left alone.
struct Fusione {
  std::optional<Json> json;
  std::string motivo;
};

/// Merges Drumo's hooks and approval, and the wall when given, into the text
/// of an existing local settings file (nothing: there is none). Every key,
/// hook, server and rule of the user stays; Drumo's own entries are
/// replaced, so they are never doubled. Pure.
Fusione unisciImpostazioni(const std::optional<std::string>& testo, const std::string& drumo,
                           const std::optional<Recinto>& recinto = std::nullopt);
/// Only the wall: the sandbox and the deny rules, the rest as it is. Pure.
Fusione unisciRecinto(const std::optional<std::string>& testo, const Recinto& recinto);
/// Whether settings hold Drumo's hooks: a file Drumo wrote.
bool conDrumo(const Json& impostazioni);
/// Whether settings switch the agent's sandbox on.
bool inSandbox(const Json& impostazioni);
/// The same for .mcp.json: the "drumo" server is set, any other server that
/// runs drumo is dropped, the rest stays. Pure.
Fusione unisciMcp(const std::optional<std::string>& testo, const std::string& drumo);

/// The lines that keep both files out of git, anchored at each worktree's
/// top, and the temporary files they are written through.
const std::vector<std::string>& esclusioni();
/// The text of info/exclude with the missing lines appended, each once;
/// nothing when every line is already there. Pure.
std::optional<std::string> conEsclusioni(std::string_view exclude);

struct Scrittura {
  /// The files that were written (relative paths), in order.
  std::vector<std::string> scritti;
  /// One line per file left alone, saying why.
  std::vector<std::string> problemi;
};

/// Writes Drumo's settings and the wall into the worktree at `worktree` for
/// the program at `drumo`, and both paths into the repository's
/// info/exclude. A file that already holds them is not rewritten.
Scrittura scrivi(const std::string& worktree, const std::string& drumo, const Recinto& recinto);

/// What keeping a worktree's wall in step did.
enum class Aggiornato { uguale, scritto, senzaDrumo, guasto };
/// Brings the wall of the local settings file of `recinto.worktree` up to
/// date, in one atomic write, and only when it differs. A file that does not
/// hold Drumo's hooks is not Drumo's to change (`senzaDrumo`); one that
/// cannot be read, merged or written is left as it is (`guasto`).
Aggiornato aggiornaRecinto(const Recinto& recinto);

/// Whether the agent in the worktree runs sandboxed, from its local settings
/// file; nothing when the file holds no settings of Drumo's.
std::optional<bool> sandboxDi(const std::string& worktree);

}  // namespace ImpostazioniAgente
