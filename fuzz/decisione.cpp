// The hook's thinned reading of the registry: for any event and any
// registry text, the guard decides the same from it as from the registry
// decoded in full, and the two agree on whether the registry decodes at all.
// The input is the event's JSON, a line feed, then the registry's text.
#include "cli/hook.h"
#include "cli/vigile.h"
#include "comune.h"
#include "core/registro.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view tutto(reinterpret_cast<const char*>(dati), n);
  const size_t a = tutto.find('\n');
  if (a == std::string_view::npos) return 0;
  auto ingresso = leggiIngresso(tutto.substr(0, a));
  if (!ingresso) return 0;
  const std::string_view testo = tutto.substr(a + 1);
  const std::optional<Registro> intero = decodificaRegistro(testo);
  const auto nome = nomeCercato(ingresso->evento);
  if (!nome) return 0;
  const std::optional<Registro> sfoltito = decodificaRegistroPer(testo, *nome);
  VERIFICA(intero.has_value() == sfoltito.has_value());
  if (!intero) return 0;
  // Fresh, so that the guard looks at everything.
  const double ora = intero->aggiornato;
  EventoHook e = ingresso->evento;
  Fuzz::testeDelloStop(e, n);
  VERIFICA(Vigile::decidi(e, intero, ora, Fuzz::drumo) == Vigile::decidi(e, sfoltito, ora, Fuzz::drumo));
  return 0;
}
