// Every question Drumo asks a repository: git run with a hard time limit,
// the head commit read straight from the repository's files, and the project
// and branch of the current folder.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Git {

struct Esito {
  bool ok = false;        // git ran, finished in time and exited 0
  std::string out;        // what it printed (UTF-8, invalid bytes replaced)
  bool timedOut = false;  // the limit was reached and git was killed
};

/// Runs /usr/bin/git -C `cartella` `argomenti...` with GIT_OPTIONAL_LOCKS=0
/// and DRUMO_IO=1 (then `env`, which overrides). Blocks until git ends or
/// `timeout` seconds have passed, or `fermato` (asked a few times a second)
/// says so, when git and everything it started is killed. Never throws.
Esito run(const std::string& cartella, const std::vector<std::string>& argomenti, double timeout,
          bool stderr_ = true, bool trim = true, const std::map<std::string, std::string>& env = {},
          const std::function<bool()>& fermato = {});

/// The commit at the HEAD of the worktree whose top folder is `cartella`,
/// read from the repository's files without starting git; "" when it
/// cannot be found.
std::string testaSenzaGit(const std::string& cartella);

/// The main worktree's path in the text of `git worktree list --porcelain`:
/// what follows "worktree " on the first line that begins so.
std::optional<std::string> principaleDa(std::string_view elenco);

}  // namespace Git

struct Posizione {
  std::string progetto;  // the main worktree's absolute path
  std::string ramo;      // the branch checked out here ("HEAD" when detached)
};

/// The project and branch of the process's current folder, or nothing
/// outside a repository.
std::optional<Posizione> doveSono();
