#include "cli/entrata.h"

#include "cli/guardia_git.h"
#include "cli/hook.h"
#include "cli/mcp.h"
#include "cli/prenotazioni.h"
#include "cli/pronto.h"
#include "cli/semaforo.h"
#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace Vigile {
std::string eseguibile = "drumo";
}

std::vector<std::string> argomenti;
std::string contenuti;

const std::string lineaUso =
    "Uso: drumo pronto \"cosa hai fatto\"  |  drumo annulla  |  drumo fai \"comando uno alla volta\"  |  "
    "drumo prenota <file...>  |  drumo libera";

void scrivi(const Json& oggetto) {
  std::string riga;
  try {
    riga = JsonTesto::compatto(oggetto);
  } catch (...) {
    return;
  }
  std::fwrite(riga.data(), 1, riga.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void impostaEseguibile() {
  std::string percorso = Piattaforma::eseguibile();
  if (percorso.empty() && !argomenti.empty()) {
    // Without the system's answer, argument 0 taken as a path, links resolved.
    char risolto[PATH_MAX];
    percorso = realpath(argomenti[0].c_str(), risolto) ? risolto : argomenti[0];
  }
  contenuti = Sistema::cartellaDi(Sistema::cartellaDi(percorso));
  Vigile::eseguibile = "\"" + percorso + "\"";
}

namespace {

std::string argomento(size_t i) { return i < argomenti.size() ? argomenti[i] : ""; }

std::vector<std::string> restanti() {
  return argomenti.size() > 2 ? std::vector<std::string>(argomenti.begin() + 2, argomenti.end())
                              : std::vector<std::string>{};
}

int stampa(const std::pair<int32_t, std::string>& esito) {
  std::fwrite(esito.second.data(), 1, esito.second.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return esito.first;
}

struct Comando {
  std::string_view parola;
  int (*esegui)();
};

// The command words, each with its handler; anything else prints the usage line.
const Comando comandi[] = {
    {"hook", [] { hook(); return 0; }},
    {"pronto", [] { return stampa(prontoTesto(argomento(2), false)); }},
    {"annulla", [] { return stampa(prontoTesto("", true)); }},
    {"mcp", [] { return mcp(); }},
    {"prenota", [] { return stampa(prenotaTesto(restanti())); }},
    {"libera", [] { return stampa(prenotaTesto(std::nullopt)); }},
    {"githook",
     [] {
       const auto daGit = restanti();
       return int(githook(argomento(2), std::vector<std::string>(daGit.begin() + (daGit.empty() ? 0 : 1), daGit.end())));
     }},
    {"fai",
     [] {
       std::string comando;
       bool primo = true;
       for (const auto& a : restanti()) {
         if (!primo) comando += ' ';
         comando += a;
         primo = false;
       }
       return int(fai(comando));
     }},
};

}  // namespace

int principale(int argc, char** argv) {
  argomenti.assign(argv, argv + argc);
  impostaEseguibile();
  const std::string parola = argomento(1);
  for (const auto& c : comandi)
    if (c.parola == parola) return c.esegui();
  return stampa({0, lineaUso});
}
