#include "cli/entrata.h"

#include "cli/guardia_git.h"
#include "cli/hook.h"
#include "cli/mcp.h"
#include "cli/prenotazioni.h"
#include "cli/pronto.h"
#include "cli/semaforo.h"
#include "core/sistema/comandi.h"
#include "core/sistema/descrittore.h"
#include "core/sistema/piattaforma.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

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

std::string percorsoEseguibile(const char* argomentoZero) {
  std::string percorso = Piattaforma::eseguibile();
  if (percorso.empty() && argomentoZero) {
    char risolto[PATH_MAX];
    percorso = realpath(argomentoZero, risolto) ? risolto : argomentoZero;
  }
  return percorso;
}

// A read error ends the input: what came before it is what the caller gets.
std::string leggiIngressoStandard() {
  std::string testo;
  Sistema::leggiTutto(STDIN_FILENO, testo);
  return testo;
}

namespace {

using Comando = Comandi::Comando<Avvio>;

std::string argomento(int argc, char** argv, int i) { return i < argc ? argv[i] : ""; }

std::vector<std::string> tutti(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

int stampa(const std::pair<int32_t, std::string>& esito) {
  std::fwrite(esito.second.data(), 1, esito.second.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return esito.first;
}

// The command words, each with its handler; anything else prints the usage
// line, built from the shown rows in this order.
constexpr Comando comandi[] = {
    {"pronto", "\"cosa hai fatto\"", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return stampa(prontoTesto(argomento(argc, argv, 0), false)); }},
    {"annulla", "", Comando::Uso::mostrato,
     [](const Avvio&, int, char**) { return stampa(prontoTesto("", true)); }},
    {"fai", "\"comando uno alla volta\"", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) {
       std::string comando;
       for (int i = 0; i < argc; ++i) {
         if (i) comando += ' ';
         comando += argv[i];
       }
       return int(fai(comando));
     }},
    {"prenota", "<file...>", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return stampa(prenotaTesto(tutti(argc, argv))); }},
    {"libera", "", Comando::Uso::mostrato,
     [](const Avvio&, int, char**) { return stampa(prenotaTesto(std::nullopt)); }},
    // The agents and git call these, people do not.
    {"hook", "", Comando::Uso::nascosto,
     [](const Avvio& avvio, int, char**) {
       hook(avvio.eseguibile);
       return 0;
     }},
    {"mcp", "", Comando::Uso::nascosto, [](const Avvio&, int, char**) { return mcp(); }},
    {"githook", "", Comando::Uso::nascosto,
     [](const Avvio& avvio, int argc, char** argv) {
       // After the hook's name, what git gave the hook.
       const auto daGit = argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
       return int(githook(argomento(argc, argv, 0), avvio.eseguibile, daGit));
     }},
};

}  // namespace

std::string lineaUso() { return Comandi::lineaUso<Avvio>("drumo", comandi); }

int principale(int argc, char** argv) {
  const Avvio avvio{"\"" + percorsoEseguibile(argc > 0 ? argv[0] : nullptr) + "\""};
  const std::string parola = argc > 1 ? argv[1] : "";
  if (const Comando* c = Comandi::di<Avvio>(comandi, parola)) return c->esegui(avvio, argc - 2, argv + 2);
  return stampa({0, lineaUso()});
}
