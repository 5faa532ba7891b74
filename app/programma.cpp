#include "app/programma.h"

#include "app/applicazione.h"
#include "app/azioni.h"
#include "app/browser.h"
#include "app/consegna.h"
#include "app/dimostra.h"
#include "app/pannello.h"
#include "app/stato.h"
#include "core/impostazioni.h"
#include "core/registro.h"
#include "core/sistema/comandi.h"
#include "core/sistema/segnali.h"
#include "core/sistema/tempo.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <memory>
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

int stampa(const Azioni::Esito& esito) {
  std::cout << esito.second << std::endl;
  return int(esito.first);
}

int guarda(bool accesa, const std::string& argomento) {
  return stampa(Azioni::guardia(cartellaDa(argomento), accesa));
}

double numero(const std::string& testo, double altrimenti) {
  double n = 0;
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  return errore == std::errc() && fine == testo.data() + testo.size() ? n : altrimenti;
}

int corri(const Avvio&, int argc, char** argv) {
  double ogni = 2;
  int porta = portaPannello;
  bool conPannello = true;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--ogni") ogni = std::max(0.2, numero(parola(argc, argv, ++i), 2));
    if (a == "--senza-pannello") conPannello = false;
    if (a == "--porta") {
      const double n = numero(parola(argc, argv, ++i), -1);
      if (n < 0 || n > 65535 || n != double(int(n))) {
        std::cout << "Drumo: --porta vuole un numero da 0 a 65535 (0: la sceglie il sistema)." << std::endl;
        return 1;
      }
      porta = int(n);
    }
  }
  // SIGINT, SIGTERM and SIGHUP end the loop at once, even mid-pause.
  const Sistema::Segnali segnali;
  Applicazione app({}, std::cout, std::cerr);
  // An action in the panel brings the next pass forward, so what it changed
  // shows at once.
  std::atomic<bool> sveglia = false;
  std::unique_ptr<Pannello> pannello;
  if (conPannello) {
    std::string errore;
    pannello = Pannello::avvia(porta, errore);
    if (pannello) {
      std::cout << "Drumo: il pannello è su " << pannello->indirizzo() << std::endl;
      pannello->quandoAgisce([&sveglia] { sveglia = true; });
    } else {
      std::cerr << "DrumoApp: " << errore << std::endl;
    }
  }
  while (!segnali.arrivato()) {
    app.passo();
    const double prossimo = Sistema::adesso() + ogni;
    while (!segnali.arrivato() && !sveglia.exchange(false) && Sistema::adesso() < prossimo) segnali.dormi(0.1);
  }
  // No action starts once we are stopping; a merge under way finishes before
  // we go, so the collection is never left half-merged.
  pannello.reset();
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
  return stampa(Azioni::spesa(radice, dollari));
}

int riprova(const Avvio&, int argc, char** argv) {
  const std::string ramo = parola(argc, argv, 0);
  const std::string cartella = cartellaDa(parola(argc, argv, 1));
  const std::string radice = radiceDi(cartella);
  if (ramo.empty()) {
    std::cout << "Uso: DrumoApp riprova RAMO [CARTELLA]" << std::endl;
    return 1;
  }
  if (radice.empty()) {
    std::cout << "Drumo: " << cartella << " non è un progetto Git." << std::endl;
    return 1;
  }
  return stampa(Azioni::riprova(radice, ramo));
}

// With a DrumoApp running, its panel in the browser (this is where the
// widget's drumo-app://apri lands); otherwise today's state as text.
int apri(const Avvio&, int, char**) {
  if (auto indirizzo = pannelloVivo()) {
    if (apriNelBrowser(*indirizzo)) return 0;
    std::cout << "Drumo: il pannello è su " << *indirizzo << std::endl;
    return 0;
  }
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
    {"corri", "[--ogni SECONDI] [--porta N] [--senza-pannello]", Comando::Uso::predefinito, corri},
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
    {"riprova", "RAMO [CARTELLA]", Comando::Uso::mostrato, riprova},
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
