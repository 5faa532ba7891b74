// The guard's reading of a shell line: any text reads into commands
// without a crash, every folder and target it finds is absolute, and the
// checks built on it never fail.
#include "cli/vigile.h"
#include "comune.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view riga(reinterpret_cast<const char*>(dati), n);
  const std::vector<Vigile::Lancio> lanci = Vigile::leggiRiga(riga, "/p", "/casa");
  for (const Vigile::Lancio& l : lanci) {
    VERIFICA(!l.cartella || (*l.cartella)[0] == '/');
  }
  static const std::vector<std::string> riservati = {"npm test", "make", "", "  ", "cargo build --release"};
  if (auto r = Vigile::comandoRiservato(lanci, riservati))
    VERIFICA(std::find(riservati.begin(), riservati.end(), *r) != riservati.end());
  if (auto m = Vigile::comandoPericoloso(lanci, "main", "drumo")) VERIFICA(m->rfind("Drumo: ", 0) == 0);
  if (auto m = Vigile::controlliGitSpenti(lanci)) VERIFICA(m->rfind("Drumo: ", 0) == 0);
  for (const Vigile::Bersaglio& b : Vigile::bersagli(lanci)) VERIFICA(!b.percorso.empty() && b.percorso[0] == '/');
  return 0;
}
