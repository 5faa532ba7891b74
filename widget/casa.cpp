#include "widget/casa.h"

#include "core/sistema/testo.h"
#include "widget/utente.h"

#include <cstdlib>

std::string casaVera() { return scegliCasa(casaDalDatabase(), std::getenv("HOME")); }

std::string scegliCasa(const std::optional<std::string>& dalDatabase, const char* dallAmbiente) {
  if (dalDatabase && !dalDatabase->empty() && Sistema::utf8BenFormato(*dalDatabase)) return *dalDatabase;
  return dallAmbiente ? dallAmbiente : "";
}
