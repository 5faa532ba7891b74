#include "app/browser.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

// xdg-open, found on the search path as the desktop's scripts expect.
std::string programmaPerAprire() {
  const char* percorsi = std::getenv("PATH");
  std::string_view resto = percorsi ? percorsi : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t due = resto.find(':');
    const std::string_view cartella = resto.substr(0, due);
    if (!cartella.empty() && cartella.front() == '/') {
      std::string candidato = std::string(cartella) + "/xdg-open";
      if (access(candidato.c_str(), X_OK) == 0) return candidato;
    }
    if (due == std::string_view::npos) return "";
    resto.remove_prefix(due + 1);
  }
}
