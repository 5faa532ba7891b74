// On Linux the agents' sandbox runs on bubblewrap, with socat for its network
// proxy; the agent looks both up on its PATH.
#include "app/impostazioni_agente.h"

#include "core/sistema/testo.h"

#include <unistd.h>

#include <cstdlib>

namespace ImpostazioniAgente {
namespace {

bool sulPath(const std::string& programma) {
  const char* path = std::getenv("PATH");
  for (const auto& cartella : Sistema::pezzi(path ? path : "/usr/bin:/bin", ':'))
    if (!cartella.empty() && access((cartella + "/" + programma).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

bool sandboxDisponibile() { return sulPath("bwrap") && sulPath("socat"); }

}  // namespace ImpostazioniAgente
