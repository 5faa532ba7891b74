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
     [](const Avvio&, int argc, char** argv) { return stampa(prontoTesto(argomento(argc, argv, 0), false)); },
     "Dichiara pronto il ramo di questo worktree, con quel che l'agente ha fatto: DrumoApp lo unisce in "
     "drumo/raccolta e lancia la verifica. La dichiarazione vale per il commit in cima al ramo in quel momento; "
     "i commit dopo aspettano un nuovo drumo pronto."},
    {"annulla", "", Comando::Uso::mostrato, [](const Avvio&, int, char**) { return stampa(prontoTesto("", true)); },
     "Ritira la dichiarazione: il ramo esce dalla coda delle unioni."},
    {"fai", "\"comando uno alla volta\"", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) {
       std::string comando;
       for (int i = 0; i < argc; ++i) {
         if (i) comando += ' ';
         comando += argv[i];
       }
       return int(fai(comando));
     },
     "Lancia un comando riservato del progetto (riservati in drumo.toml), uno alla volta per progetto: "
     "aspetta il proprio turno, poi esce con lo stato del comando."},
    {"prenota", "<file...>", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return stampa(prenotaTesto(tutti(argc, argv))); },
     "Prenota i file per il ramo di questo worktree: gli agenti degli altri rami non possono scriverli."},
    {"libera", "", Comando::Uso::mostrato, [](const Avvio&, int, char**) { return stampa(prenotaTesto(std::nullopt)); },
     "Libera i file prenotati dal ramo di questo worktree."},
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

Manuale::Pagina manualeDrumo(std::string_view versione) {
  Manuale::Pagina p;
  p.programma = "drumo";
  p.versione = versione;
  p.riassunto = "la guardia di ogni azione degli agenti, e i loro comandi di coordinamento";
  p.sintesi = Manuale::formeDelUso(lineaUso());
  p.descrizione =
      "drumo è il programma che gli agenti lanciano nel proprio worktree: dichiarano pronto il ramo, "
      "prenotano e liberano file, lanciano i comandi riservati uno alla volta. Senza un comando, o con uno "
      "che non conosce, stampa la riga d'uso.\n"
      "\n"
      "Gli agenti e git lanciano anche drumo hook, la guardia davanti a ogni chiamata di uno strumento "
      "(scritta da DrumoApp agente e DrumoApp guarda in .claude/settings.local.json), drumo mcp, gli stessi "
      "comandi come strumenti MCP (in .mcp.json), e drumo githook, la guardia dei git hook "
      "(DrumoApp guarda --git). Ogni testo che stampa è letto dagli agenti.";
  p.sezioni = {
      Manuale::sezioneComandi<Avvio>("drumo", comandi),
      {"Ambiente", "DRUMO_HOME: la cartella dei dati di Drumo, se non è ~/.drumo.", {}},
      {"Vedere anche", "DrumoApp(1), DrumoWidget(1)", {}},
  };
  return p;
}

int principale(int argc, char** argv) {
  const Avvio avvio{"\"" + percorsoEseguibile(argc > 0 ? argv[0] : nullptr) + "\""};
  const std::string parola = argc > 1 ? argv[1] : "";
  if (const Comando* c = Comandi::di<Avvio>(comandi, parola)) return c->esegui(avvio, argc - 2, argv + 2);
  return stampa({0, lineaUso()});
}
