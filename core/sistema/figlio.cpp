#include "core/sistema/figlio.h"

#include "core/sistema/processo.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace Sistema {

std::optional<pid_t> lancia(const std::string& programma, const std::vector<std::string>& argomenti) {
  std::vector<std::string> parole = {programma};
  parole.insert(parole.end(), argomenti.begin(), argomenti.end());
  std::vector<char*> argv;
  for (auto& p : parole) argv.push_back(p.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The child stays in our process group, so the terminal's Ctrl-C reaches it
  // directly; handlers we installed are reset by exec, ignored signals stay ignored.
  if (posix_spawn(&pid, programma.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  return pid;
}

int aspetta(pid_t figlio) {
  int stato = 0;
  for (;;) {
    if (waitpid(figlio, &stato, 0) == figlio) break;
    if (errno != EINTR) return -1;
  }
  return statoDiUscita(stato);
}

}  // namespace Sistema
