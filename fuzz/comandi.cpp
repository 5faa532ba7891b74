// The guard's reading of a shell line: any text splits into commands whose
// words hold no separator and no quote, and the checks built on it never
// fail.
#include "cli/vigile.h"
#include "comune.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  const std::string_view riga(reinterpret_cast<const char*>(dati), n);
  for (const Vigile::Comando& c : Vigile::comandi(riga)) {
    for (const std::string& parola : c) {
      VERIFICA(!parola.empty());
      VERIFICA(parola.find_first_of(" \t\n;|\"'") == std::string::npos);
    }
    // Leading environment assignments are gone.
    VERIFICA(c.empty() || c[0].find('=') == std::string::npos || c[0][0] == '-');
  }
  static const std::vector<std::string> riservati = {"npm test", "make", "", "  ", "cargo build --release"};
  if (auto r = Vigile::comandoRiservato(riga, riservati))
    VERIFICA(std::find(riservati.begin(), riservati.end(), *r) != riservati.end());
  if (auto m = Vigile::comandoPericoloso(riga, "main", "drumo")) VERIFICA(m->rfind("Drumo: ", 0) == 0);
  if (auto m = Vigile::controlliGitSpenti(riga)) VERIFICA(m->rfind("Drumo: ", 0) == 0);
  // A file the line writes is a piece of one of its words: never empty, never
  // a copied descriptor, never holding a separator.
  for (const std::string& bersaglio : Vigile::bersagli(riga)) {
    VERIFICA(!bersaglio.empty() && bersaglio[0] != '&');
    VERIFICA(bersaglio.find_first_of(" \t\n;\"'") == std::string::npos);
    VERIFICA(Vigile::risolto("/p", bersaglio)[0] == '/');
  }
  return 0;
}
