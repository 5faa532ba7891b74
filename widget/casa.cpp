#include "widget/casa.h"

#include "core/sistema/piattaforma.h"
#include "core/sistema/testo.h"

#include <cstdlib>

// Looked up once: a status bar asks for a line every few seconds, and the
// lookup may start a program.
std::string casaVera() {
  static const std::string casa = scegliCasa(Piattaforma::casaUtente(), std::getenv("HOME"));
  return casa;
}

std::string scegliCasa(const std::optional<std::string>& dalDatabase, const char* dallAmbiente) {
  if (dalDatabase && !dalDatabase->empty() && Sistema::utf8BenFormato(*dalDatabase)) return *dalDatabase;
  return dallAmbiente ? dallAmbiente : "";
}
