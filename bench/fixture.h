// Registries of a known shape for the benchmarks: a typical one (a few
// projects, a handful of agents each) and a large one (100,000 paths), so
// that every figure in docs/performance.md can be made again.
#pragma once

#include "core/registro.h"

#include <string>

namespace Banco {

struct Misura {
  int progetti;
  int sessioni;  // per project
  int file;      // changed files per session
};

/// 3 projects, 6 sessions each, 30 files per session.
inline constexpr Misura tipico{3, 6, 30};
/// One project of 200 sessions with 500 files each: every scan of the guard
/// walks all of them.
inline constexpr Misura grande{1, 200, 500};

/// The main folder of project `p` below `base`.
std::string progetto(const std::string& base, int p);
/// The worktree of session `s` of project `p`; it is also the agent's folder.
std::string agente(const std::string& base, int p, int s);
/// The `j`-th changed file of session `s`, relative to its worktree.
std::string file(int s, int j);

/// A registry of that shape, every project guarded, written at `ora`. Each
/// session changes its own files; the file the benchmarks edit from session
/// 0 is changed only by the last session, so finding it walks every list.
Registro registro(const std::string& base, Misura misura, double ora);

/// The hook event of an agent of session 0 of project 0 about to edit the
/// last file of the last session: the guard answers "already changed".
std::string eventoEdit(const std::string& base, Misura misura);
/// The same agent about to run a reserved command after a git commit.
std::string eventoBash(const std::string& base);
/// The agent of session 0 asks the person for a permission; another session's
/// wait, as attese.json holds it while someone waits.
std::string eventoAvviso(const std::string& base);
std::string attesaAltrui(const std::string& base);
/// One MCP drumo_file request for that same file, with the given id.
std::string chiamataFile(const std::string& base, Misura misura, long id);

}  // namespace Banco
