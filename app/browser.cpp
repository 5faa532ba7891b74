#include "app/browser.h"

#include "core/sistema/figlio.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

bool apriNelBrowser(const std::string& indirizzo) {
  const std::string opener = programmaPerAprire();
  if (opener.empty()) return false;
  auto figlio = Sistema::lancia(opener, {indirizzo});
  if (!figlio) return false;
  // The opener usually hands the address to a running browser and exits; one
  // that becomes the browser itself keeps running, and is left to run.
  for (int i = 0; i < 100; ++i) {
    int stato = 0;
    pid_t r = waitpid(*figlio, &stato, WNOHANG);
    if (r == *figlio) return WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
    if (r < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}
