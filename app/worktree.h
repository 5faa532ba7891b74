// The worktrees of a repository as git lists them, and what the application
// reads of each from the repository's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Worktree {
  std::string percorso;
  std::string testa;  // commit at HEAD, "" when git does not say
  std::string ramo;   // short branch name, "" when detached or bare
  bool staccato = false;
  bool spoglio = false;  // a bare repository's entry
};

/// Parses `git worktree list --porcelain`: blocks of "key value" lines
/// separated by an empty line; the main worktree comes first.
std::vector<Worktree> leggiWorktree(std::string_view testo);

/// Seconds since 1970 of the newest change among the worktree's index, HEAD
/// and HEAD log, and the given files (relative to the worktree); 0 when none
/// can be read.
double ultimoCambio(const std::string& cartella, const std::vector<std::string>& file);

/// The repository's common git folder seen from the worktree at `cartella`:
/// its own git folder for the main worktree, the one its `commondir` names
/// for a linked one; "" when there is none.
std::string cartellaGitComune(const std::string& cartella);
