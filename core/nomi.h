// Names every Drumo program shares: the guard, the application and the
// widget must agree on them, so each is written once, here.
#pragma once

#include <string>
#include <vector>

namespace Nomi {

/// The collection branch into which the application merges finished branches.
inline const std::string ramoRaccolta = "drumo/raccolta";

/// The environment variable that, set to "1", says a person and not an agent
/// runs the command: the git hooks then let it through. Drumo's own git
/// commands set it too.
inline const std::string variabileIo = "DRUMO_IO";

/// The agent's own settings files, relative to the top of a worktree: its
/// hooks, permissions and sandbox come from the first two, its servers from
/// the last, so only Drumo writes them.
inline const std::vector<std::string> fileDellAgente = {".claude/settings.json", ".claude/settings.local.json",
                                                        ".mcp.json"};

}  // namespace Nomi
