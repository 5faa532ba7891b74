// An agent's own settings, written into its worktree: the hooks that run
// drumo on every tool call and the MCP server, merged into whatever the files
// already hold, and kept out of git so the worktree stays clean.
#pragma once

#include "core/json.h"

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
inline const std::string strumenti = "Edit|Write|MultiEdit|NotebookEdit|Bash";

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

/// Merges Drumo's hooks and approval into the text of an existing local
/// settings file (nothing: there is none). Every key, hook and server of the
/// user stays; Drumo's own entries are replaced, so they are never doubled.
/// Pure.
Fusione unisciImpostazioni(const std::optional<std::string>& testo, const std::string& drumo);
/// The same for .mcp.json: the "drumo" server is set, any other server that
/// runs drumo is dropped, the rest stays. Pure.
Fusione unisciMcp(const std::optional<std::string>& testo, const std::string& drumo);

/// The lines that keep both files out of git, anchored at each worktree's top.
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

/// Writes Drumo's settings into the worktree at `worktree` for the program at
/// `drumo`, and both paths into the repository's info/exclude. A file that
/// already holds them is not rewritten.
Scrittura scrivi(const std::string& worktree, const std::string& drumo);

}  // namespace ImpostazioniAgente
