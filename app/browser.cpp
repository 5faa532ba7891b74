#include "app/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

bool apriNelBrowser(const std::string& indirizzo) {
  const std::string opener = programmaPerAprire();
  if (opener.empty()) return false;
  // The opener tries one browser after another and says so on its standard
  // error: without any, that is a screenful of lines a person cannot act on.
  // Its silence, and its exit status, say it all.
  posix_spawn_file_actions_t azioni;
  posix_spawn_file_actions_init(&azioni);
  posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
  std::string programma = opener, argomento = indirizzo;
  std::vector<char*> argv = {programma.data(), argomento.data(), nullptr};
  pid_t figlio = -1;
  const int errore = posix_spawn(&figlio, opener.c_str(), &azioni, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&azioni);
  if (errore != 0) return false;
  // The opener usually hands the address to a running browser and exits; one
  // that becomes the browser itself keeps running, and is left to run.
  for (int i = 0; i < 100; ++i) {
    int stato = 0;
    pid_t r = waitpid(figlio, &stato, WNOHANG);
    if (r == figlio) return WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
    if (r < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
