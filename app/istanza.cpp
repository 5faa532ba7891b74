#include "app/istanza.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace {

const std::string nomeBlocco = "/drumoapp.lock";

// The lock file's path, its folder made first: the first run finds none.
std::string bloccoIn(const std::string& base) {
  Sistema::creaCartelle(base);
  return base + nomeBlocco;
}

}  // namespace

IstanzaUnica::IstanzaUnica(const std::string& base)
    : base_(base), blocco_(bloccoIn(base), Sistema::Blocco::Attesa::mai) {
  blocco_.scrivi(std::to_string(getpid()) + "\n");
}

std::string IstanzaUnica::rifiuto() const {
  return rifiutoIstanza(base_, Sistema::leggiFile(base_ + nomeBlocco).value_or(""));
}

std::string rifiutoIstanza(const std::string& base, const std::string& contenuto) {
  std::string pid = contenuto.substr(0, contenuto.find('\n'));
  const bool numero = !pid.empty() && pid.size() < 12 && std::all_of(pid.begin(), pid.end(), [](unsigned char c) {
    return std::isdigit(c);
  });
  return "DrumoApp: un altro DrumoApp" + (numero ? " (pid " + pid + ")" : std::string()) +
         " è già in funzione per i dati in " + base +
         ": fermalo prima (systemctl --user stop drumo, se è il servizio).";
}
