// On macOS the agents' sandbox runs on the system's own, always there.
#include "app/impostazioni_agente.h"

namespace ImpostazioniAgente {

bool sandboxDisponibile() { return true; }

}  // namespace ImpostazioniAgente
