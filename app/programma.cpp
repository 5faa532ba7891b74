#include "app/programma.h"

#include "app/applicazione.h"
#include "app/consegna.h"
#include "app/dimostra.h"
#include "app/stato.h"
#include "core/impostazioni.h"
#include "core/registro.h"
#include "core/sistema/comandi.h"
#include "core/sistema/segnali.h"
#include "core/sistema/tempo.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

namespace {

// What DrumoApp's commands receive besides their words: nothing yet, each
// finds what it needs itself.
struct Avvio {};

using Comando = Comandi::Comando<Avvio>;

std::string parola(int argc, char** argv, int i) { return i < argc ? argv[i] : ""; }

std::string cartellaCorrente() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : ".";
}

std::string cartellaDa(const std::string& parola) { return parola.empty() ? cartellaCorrente() : parola; }

// What an agent's settings need: the hooks for the three events, in the exec
// form that starts drumo with no shell in between, and the MCP server.
std::string impostazioniAgente(const std::string& drumo) {
  Json gancio = Json::array({{{"type", "command"}, {"command", drumo}, {"args", {"hook"}}}});
  Json impostazioni = {
      {"hooks",
       {{"SessionStart", Json::array({{{"hooks", gancio}}})},
        {"PreToolUse", Json::array({{{"matcher", "Edit|Write|MultiEdit|NotebookEdit|Bash"}, {"hooks", gancio}}})},
        {"Stop", Json::array({{{"hooks", gancio}}})}}},
      {"mcpServers", {{"drumo", {{"type", "stdio"}, {"command", drumo}, {"args", {"mcp"}}}}}}};
  return impostazioni.dump(2);
}

int guarda(bool accesa, const std::string& argomento) {
  const std::string cartella = cartellaDa(argomento);
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) {
    std::cout << "Drumo: " << cartella << " non è un progetto Git." << std::endl;
    return 1;
  }
  ImpostazioniProgetto impostazioni = Impostazioni::configurate(radice);
  impostazioni.guardia = accesa;
  Impostazioni::scrivi(radice, impostazioni);
  if (!accesa) {
    std::cout << "Drumo: la guardia è spenta su " << radice << "." << std::endl;
    return 0;
  }
  const std::string drumo = programmaDrumo();
  std::cout << "Drumo: la guardia è accesa su " << radice << ".\n"
            << "Nelle impostazioni dell'agente (per l'utente, o nella cartella nascosta del progetto):\n"
            << impostazioniAgente(drumo) << "\n"
            << "Gli agenti che non accettano \"args\" vogliono il comando in una riga: \"" << drumo
            << "\" hook, e per il server MCP \"" << drumo << "\" mcp." << std::endl;
  return 0;
}

double numero(const std::string& testo, double altrimenti) {
  double n = 0;
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  return errore == std::errc() && fine == testo.data() + testo.size() ? n : altrimenti;
}

int corri(const Avvio&, int argc, char** argv) {
  double ogni = 2;
  for (int i = 0; i < argc; ++i)
    if (std::string_view(argv[i]) == "--ogni") ogni = std::max(0.2, numero(parola(argc, argv, ++i), 2));
  // SIGINT, SIGTERM and SIGHUP end the loop at once, even mid-pause.
  const Sistema::Segnali segnali;
  Applicazione app({}, std::cout, std::cerr);
  while (!segnali.arrivato()) {
    app.passo();
    segnali.dormi(ogni);
  }
  // A merge under way finishes before we go, so the collection is never left half-merged.
  app.aspetta();
  return 0;
}

int unaVolta(const Avvio&, int, char**) {
  OpzioniApplicazione opzioni;
  opzioni.unioniInDisparte = false;
  Applicazione app(opzioni, std::cout, std::cerr);
  app.passo();
  return 0;
}

int spesa(const Avvio&, int argc, char** argv) {
  const std::string radice = radiceDi(parola(argc, argv, 0));
  double dollari = numero(parola(argc, argv, 1), -1);
  if (radice.empty() || dollari < 0) {
    std::cout << "Uso: DrumoApp spesa CARTELLA DOLLARI" << std::endl;
    return 1;
  }
  Spese::aggiungi(radice, dollari, Sistema::adesso());
  return 0;
}

int apri(const Avvio&, int, char**) {
  auto registro = leggiRegistro();
  if (!registro || registro->progetti.empty()) {
    std::cout << "Drumo: nessun progetto sotto guardia." << std::endl;
    return 0;
  }
  for (const auto& [radice, p] : registro->progetti) std::cout << descrizione(radice, p) << std::endl;
  return 0;
}

// The commands, one row each; the usage line is built from this table, in
// its order.
constexpr Comando comandi[] = {
    {"corri", "[--ogni SECONDI]", Comando::Uso::predefinito, corri},
    {"una-volta", "", Comando::Uso::mostrato, unaVolta},
    {"guarda", "[CARTELLA]", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return guarda(true, parola(argc, argv, 0)); }},
    {"lascia", "[CARTELLA]", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return guarda(false, parola(argc, argv, 0)); }},
    {"consegna", "[CARTELLA]", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) {
       auto [stato, testo] = consegna(cartellaDa(parola(argc, argv, 0)));
       std::cout << testo << std::endl;
       return int(stato);
     }},
    {"spesa", "CARTELLA DOLLARI", Comando::Uso::mostrato, spesa},
    {"apri", "", Comando::Uso::mostrato, apri},
    {"dimostra", "", Comando::Uso::mostrato, [](const Avvio&, int, char**) { return dimostra(std::cout); }},
};

}  // namespace

int principaleApp(int argc, char** argv) {
  const Avvio avvio;
  if (argc < 2) return Comandi::predefinito<Avvio>(comandi)->esegui(avvio, 0, argv + argc);
  if (const Comando* c = Comandi::di<Avvio>(comandi, argv[1])) return c->esegui(avvio, argc - 2, argv + 2);
  std::cout << Comandi::lineaUso<Avvio>("DrumoApp", comandi) << std::endl;
  return 1;
}
