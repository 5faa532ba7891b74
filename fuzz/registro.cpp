// The registry decoder: whatever the bytes, it agrees with the tree decoder
// it replaced, reads the same from a file in blocks of any size, and what it
// decodes encodes and decodes back to the same value. The reader under it,
// building a tree, agrees with the JSON library's parser.
#include "comune.h"
#include "core/json.h"
#include "core/lettore_json.h"
#include "core/registro.h"
#include "tests/supporto/riferimento.h"

#include <unistd.h>

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  const std::optional<Registro> letto = decodificaRegistro(testo);

  const auto albero = Riferimento::analizza(testo);
  const std::optional<Registro> atteso = albero ? Riferimento::decodificaAlbero(*albero) : std::nullopt;
  VERIFICA(letto == atteso);

  // The same tree, to the type of every number, and written back the same.
  const auto nostro = JsonTesto::analizza(testo);
  VERIFICA(nostro.has_value() == albero.has_value());
  if (nostro) {
    VERIFICA(nostro->dump() == albero->dump());
    VERIFICA(JsonTesto::compatto(*nostro) == albero->dump(-1, ' ', false, Json::error_handler_t::replace));
    VERIFICA(JsonTesto::bello(*nostro) == albero->dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }

  // Through a pipe, in blocks of 1 to 16 bytes, so that every value is cut
  // by the end of a block somewhere.
  int tubo[2];
  if (n <= 32768 && pipe(tubo) == 0) {
    size_t scritti = 0;
    while (scritti < n) {
      ssize_t k = write(tubo[1], dati + scritti, n - scritti);
      if (k <= 0) break;
      scritti += size_t(k);
    }
    close(tubo[1]);
    LettoreJson lettore(tubo[0], 1 + n % 16);
    const std::optional<Registro> aBlocchi = decodificaRegistro(lettore);
    close(tubo[0]);
    VERIFICA(scritti == n);
    VERIFICA(aBlocchi == letto);
  }

  if (letto) {
    const std::string scritto = JsonTesto::compatto(codifica(*letto));
    VERIFICA(decodificaRegistro(scritto) == letto);
  }
  return 0;
}
