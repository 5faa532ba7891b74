#include "app/programma.h"

#include "app/agenti.h"
#include "app/applicazione.h"
#include "app/azioni.h"
#include "app/browser.h"
#include "app/candidati.h"
#include "app/consegna.h"
#include "app/diario.h"
#include "app/impostazioni_agente.h"
#include "app/dimostra.h"
#include "app/istanza.h"
#include "app/pannello.h"
#include "app/postino.h"
#include "app/ritmo.h"
#include "app/stato.h"
#include "app/terminale.h"
#include "app/worktree.h"
#include "app/progetto.h"
#include "core/git.h"
#include "core/dove.h"
#include "core/mondo.h"
#include "core/impostazioni.h"
#include "core/raccoglitore.h"
#include "core/registro.h"
#include "core/sistema/comandi.h"
#include "core/sistema/descrittore.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/processo.h"
#include "core/sistema/segnali.h"
#include "core/sistema/tempo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <map>
#include <memory>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>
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

std::string usoDi(std::string_view parola);

// The project holding `cartella`; "" once it has said that there is none.
std::string progettoDi(const std::string& cartella) {
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) std::cout << nonUnProgetto(cartella) << std::endl;
  return radice;
}

// A command's words: the free ones in order, and the options it knows, each
// with its value or "" for a switch. An option it does not know, or more free
// words than it takes, is a mistake of the person typing.
struct Parole {
  std::vector<std::string> libere;
  std::map<std::string, std::string, std::less<>> opzioni;
  bool ok = true;
};

Parole leggiParole(int argc, char** argv, size_t libere, std::initializer_list<std::string_view> conValore,
                   std::initializer_list<std::string_view> interruttori) {
  Parole p;
  auto tra = [](std::initializer_list<std::string_view> l, std::string_view w) {
    return std::find(l.begin(), l.end(), w) != l.end();
  };
  for (int i = 0; i < argc; ++i) {
    const std::string_view w = argv[i];
    if (tra(conValore, w) && i + 1 < argc)
      p.opzioni[std::string(w)] = argv[++i];
    else if (tra(interruttori, w))
      p.opzioni[std::string(w)] = "";
    else if (w.rfind("--", 0) == 0 || p.libere.size() == libere)
      p.ok = false;
    else
      p.libere.emplace_back(w);
  }
  return p;
}

// Team mode on or off; turning it on also turns on the guard, without which
// there is nothing to share.
int squadra(bool accesa, const std::string& radice) {
  ImpostazioniProgetto impostazioni;
  auto cambia = [&](auto&& come) {
    const Dove::Cambio c = Impostazioni::cambia(radice, [&](ImpostazioniProgetto& s) {
      come(s);
      impostazioni = s;
    });
    if (!c) std::cout << c.messaggio() << std::endl;
    return bool(c);
  };
  if (!accesa) {
    if (!cambia([](ImpostazioniProgetto& s) { s.squadra = false; })) return 1;
    std::cout << "Drumo: la squadra è spenta su " << radice << "; la guardia resta "
              << (impostazioni.guardia ? "accesa" : "spenta") << "." << std::endl;
    return 0;
  }
  const Squadra::Macchina macchina = Squadra::macchina();
  if (!macchina.errore.empty()) {
    std::cout << "Drumo: " << macchina.errore << std::endl;
    return 1;
  }
  if (!cambia([](ImpostazioniProgetto& s) { s.guardia = s.squadra = true; })) return 1;
  const std::string tronco = Raccoglitore::tronco(radice);
  const auto remoto = Squadra::remotoDi(radice, tronco);
  std::cout << "Drumo: la squadra è accesa su " << radice << ": questa macchina è " << macchina.nome;
  if (remoto)
    std::cout << " e i compagni la vedono su " << remoto->nome << " (" << Squadra::prefissoRef << macchina.nome
              << ")." << std::endl;
  else
    std::cout << ", ma il tronco " << tronco << " non ha un remoto: aggiungilo con git remote add origin URL."
              << std::endl;
  return 0;
}

int stampa(const Agenti::Esito& esito) {
  std::cout << esito.messaggio << std::endl;
  if (!esito.cartella.empty()) std::cout << esito.cartella << std::endl;
  return esito.ok ? 0 : 1;
}

int stampa(const Azioni::Esito& esito) {
  std::cout << esito.second << std::endl;
  return int(esito.first);
}

int guarda(bool accesa, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 1, {}, {"--git", "--squadra", "--senza-sandbox", "--con-sandbox"});
  const bool conSquadra = p.opzioni.count("--squadra") > 0;
  const bool senzaSandbox = p.opzioni.count("--senza-sandbox") > 0, conSandbox = p.opzioni.count("--con-sandbox") > 0;
  // The sandbox is switched by guarda alone, and one way at a time.
  const bool sandbox = senzaSandbox || conSandbox;
  if (!p.ok || (conSquadra && p.opzioni.count("--git")) || (sandbox && (!accesa || p.opzioni.count("--git"))) ||
      (senzaSandbox && conSandbox)) {
    std::cout << usoDi(accesa ? "guarda" : "lascia") << std::endl;
    return 1;
  }
  const std::string cartella = cartellaDa(p.libere.empty() ? "" : p.libere[0]);
  if (p.opzioni.count("--git")) return stampa(Agenti::guardiaGit(cartella, accesa));
  const std::string radice = progettoDi(cartella);
  if (radice.empty()) return 1;
  // lascia --squadra leaves the team and keeps the guard as it is.
  if (conSquadra && !accesa) return squadra(false, radice);
  if (conSquadra && squadra(true, radice) != 0) return 1;
  if (sandbox) {
    auto [stato, testo] = Azioni::sandbox(radice, conSandbox);
    if (stato != 0) return stampa(Azioni::Esito{stato, testo});
    std::cout << testo << std::endl;
  }
  return stampa(Azioni::guardia(radice, accesa));
}

// The worktree of branch `ramo` in the project at `radice`, "" when it has none.
std::string worktreeDelRamo(const std::string& radice, const std::string& ramo) {
  for (const auto& w : leggiWorktree(Git::run(radice, {"worktree", "list", "--porcelain"}, 5).out))
    if (w.ramo == ramo) return w.percorso;
  return "";
}

int agente(const Avvio&, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 2, {"--da"}, {"--avvia"});
  const auto da = p.opzioni.find("--da");
  const bool daBuono = da == p.opzioni.end() || da->second == "tronco" || da->second == "raccolta";
  if (!p.ok || p.libere.empty() || !daBuono) {
    std::cout << usoDi("agente") << std::endl;
    return 1;
  }
  const auto partenza =
      da != p.opzioni.end() && da->second == "raccolta" ? Agenti::Partenza::raccolta : Agenti::Partenza::tronco;
  const std::string cartella = cartellaDa(p.libere.size() > 1 ? p.libere[1] : "");
  const std::string& nome = p.libere[0];
  if (!p.opzioni.count("--avvia")) return stampa(Agenti::crea(cartella, nome, partenza));
  // With --avvia an agent that has its worktree already is only started.
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) return stampa(Agenti::Esito{false, nonUnProgetto(cartella)});
  std::string dove = worktreeDelRamo(radice, nome);
  if (dove.empty() || dove == radice) {
    if (dove == radice && !dove.empty()) {
      std::cout << "Drumo: il ramo " << nome << " è quello del worktree principale: un agente lavora nel suo." << std::endl;
      return 1;
    }
    const auto creato = Agenti::crea(cartella, nome, partenza);
    if (!creato.ok) return stampa(creato);
    std::cout << creato.messaggio << "\n" << creato.cartella << std::endl;
    dove = creato.cartella;
  }
  const auto avviato = Terminale::avvia(radice, nome, dove);
  std::cout << avviato.messaggio << std::endl;
  return avviato.ok ? 0 : 1;
}

int attacca(const Avvio&, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 2, {}, {});
  if (!p.ok || p.libere.empty()) {
    std::cout << usoDi("attacca") << std::endl;
    return 1;
  }
  const std::string cartella = cartellaDa(p.libere.size() > 1 ? p.libere[1] : "");
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) {
    std::cout << nonUnProgetto(cartella) << std::endl;
    return 1;
  }
  const std::string& nome = p.libere[0];
  if (Terminale::tmux().empty() || !Terminale::attiva(radice, nome)) {
    std::cout << "Drumo: l'agente " << nome << " non è avviato: DrumoApp agente " << nome << " --avvia lo avvia."
              << std::endl;
    return 1;
  }
  // This terminal becomes tmux's: the person detaches with its keys and is back.
  auto argomenti = Terminale::comandoAttacca(radice, nome);
  std::vector<char*> argv2;
  for (auto& a : argomenti) argv2.push_back(a.data());
  argv2.push_back(nullptr);
  std::cout << std::flush;
  execv(argv2[0], argv2.data());
  std::cout << "Drumo: non riesco ad avviare tmux." << std::endl;
  return 1;
}

int congeda(const Avvio&, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 2, {}, {"--forza"});
  if (!p.ok || p.libere.empty()) {
    std::cout << usoDi("congeda") << std::endl;
    return 1;
  }
  return stampa(Agenti::congeda(cartellaDa(p.libere.size() > 1 ? p.libere[1] : ""), p.libere[0],
                                p.opzioni.count("--forza") > 0));
}

int pulisci(const Avvio&, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 1, {}, {});
  if (!p.ok) {
    std::cout << usoDi("pulisci") << std::endl;
    return 1;
  }
  return stampa(Agenti::pulisci(cartellaDa(p.libere.empty() ? "" : p.libere[0])));
}

double numero(const std::string& testo, double altrimenti) {
  double n = 0;
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  return errore == std::errc() && fine == testo.data() + testo.size() ? n : altrimenti;
}

int rifiuta(const IstanzaUnica& istanza) {
  std::cerr << istanza.rifiuto() << std::endl;
  return giaInFunzione;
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
  const IstanzaUnica istanza(Dove::base());
  if (istanza.rifiutata()) return rifiuta(istanza);
  // SIGINT, SIGTERM and SIGHUP end the loop at once, even mid-pause.
  const Sistema::Segnali segnali;
  Applicazione app({}, std::cout, std::cerr);
  // An action in the panel brings the next pass forward, so what it changed
  // shows at once: it writes a byte into this pipe, which the loop polls.
  int sveglia[2] = {-1, -1};
  if (Piattaforma::tubo(sveglia))
    for (int fd : sveglia) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const Sistema::Descrittore svegliaLeggi(sveglia[0]), svegliaScrivi(sveglia[1]);
  std::unique_ptr<Pannello> pannello;
  if (conPannello) {
    std::string errore;
    pannello = Pannello::avvia(porta, errore);
    if (pannello) {
      std::cout << lineaPannello(pannello->indirizzo(), isatty(STDOUT_FILENO)) << std::endl;
      pannello->quandoAgisce([fd = svegliaScrivi.fd()] {
        char c = 1;
        [[maybe_unused]] ssize_t n = write(fd, &c, 1);
      });
    } else {
      std::cerr << "DrumoApp: " << errore << std::endl;
    }
  }
  // One poll waits for whichever comes first: a watched folder changed (a
  // commit, an edit), an action in the panel, a signal, or the next pass's
  // moment on the monotonic clock. A change is read by the pass it wakes.
  Mondo& mondo = mondoReale();
  Ritmo ritmo(ogni);
  while (!segnali.arrivato()) {
    if (ritmo.attesa(mondo.monotono()) == 0) {
      app.passo();
      ritmo.fatto(mondo.monotono());
      if (pannello) pannello->aggiorna(app.registroScritto());
    }
    // Once woken, the watch's descriptor stays readable until the pass reads
    // it: it is left out of the wait until then.
    const bool svegliato = ritmo.svegliato();
    pollfd attese[3] = {{segnali.descrittore(), POLLIN, 0},
                        {svegliato ? -1 : app.descrittoreCambi(), POLLIN, 0},
                        {svegliaLeggi.fd(), POLLIN, 0}};
    const int ms = int(std::ceil(ritmo.attesa(mondo.monotono()) * 1000));
    if (poll(attese, 3, ms) <= 0) continue;
    if (attese[1].revents) ritmo.sveglia();
    if (attese[2].revents) {
      char buf[64];
      while (read(svegliaLeggi.fd(), buf, sizeof buf) > 0) {
      }
      ritmo.sveglia();
    }
  }
  // No action starts once we are stopping; a merge under way finishes before
  // we go, so the collection is never left half-merged (candidates verified
  // side by side stop instead: the collection moves only when one lands).
  // A second signal
  // stops it at once: its children killed, nothing recorded, the collection
  // as it was and the branch still declared.
  pannello.reset();
  app.fermaCandidati();
  if (app.unioniInCorso())
    std::cerr << "DrumoApp: aspetto che finisca l'unione in corso; un altro Ctrl-C la interrompe subito." << std::endl;
  std::atomic<bool> finito = false;
  std::thread attesa([&] {
    app.aspetta();
    finito = true;
  });
  const int visti = segnali.quanti();
  bool interrotto = false;
  while (!finito) {
    if (!interrotto && segnali.quanti() > visti) {
      interrotto = true;
      Sistema::interrompiTutti();
      std::cerr << "DrumoApp: interrompo subito: la raccolta resta com'era e il ramo torna in coda al prossimo avvio."
                << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  attesa.join();
  return 0;
}

int unaVolta(const Avvio&, int, char**) {
  // It merges too: never beside a running DrumoApp.
  const IstanzaUnica istanza(Dove::base());
  if (istanza.rifiutata()) return rifiuta(istanza);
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
    std::cout << usoDi("spesa") << std::endl;
    return 1;
  }
  return stampa(Azioni::spesa(radice, dollari));
}

int riprova(const Avvio&, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 2, {}, {});
  if (!p.ok || p.libere.empty()) {
    std::cout << usoDi("riprova") << std::endl;
    return 1;
  }
  const std::string cartella = cartellaDa(p.libere.size() > 1 ? p.libere[1] : "");
  const std::string radice = progettoDi(cartella);
  if (radice.empty()) return 1;
  return stampa(Azioni::riprova(radice, p.libere[0]));
}

// With a DrumoApp running, its panel in the browser (this is where the
// widget's drumo-app://apri lands); otherwise today's state as text.
// Today's state as text, project by project.
void statoInTesto() {
  auto registro = leggiRegistro();
  if (!registro || registro->progetti.empty()) {
    std::cout << "Drumo: nessun progetto sotto guardia." << std::endl;
    return;
  }
  for (const auto& [radice, p] : registro->progetti) {
    std::map<std::string, bool> sandbox;
    for (const auto& s : p.sessioni)
      if (auto acceso = ImpostazioniAgente::sandboxDi(s.cartella)) sandbox[s.cartella] = *acceso;
    std::cout << descrizione(radice, p, StatoApp::leggi(radice).tronco, sandbox, Candidati::leggi(radice),
                             Sistema::adesso())
              << std::endl;
  }
}

int apri(const Avvio&, int argc, char** argv) {
  const Parole parole = leggiParole(argc, argv, 0, {}, {"--nuovo-token"});
  if (!parole.ok) {
    std::cout << usoDi("apri") << std::endl;
    return 1;
  }
  std::optional<std::string> indirizzo;
  if (parole.opzioni.count("--nuovo-token")) {
    const bool correva = pannelloVivo().has_value();
    const std::string gettone = gettonePannello(true);
    if (gettone.empty()) {
      std::cout << "Drumo: non riesco a leggere la fonte casuale del sistema: il gettone resta quello di prima."
                << std::endl;
      return 1;
    }
    std::cout << "Drumo: il pannello ha un gettone nuovo: le pagine aperte con il vecchio non valgono più." << std::endl;
    // A running DrumoApp takes the new token within a second and names it in
    // pannello.url.
    for (int i = 0; correva && i < 50 && !indirizzo; ++i) {
      if (auto vivo = pannelloVivo(); vivo && vivo->ends_with("?t=" + gettone))
        indirizzo = vivo;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } else {
    indirizzo = pannelloVivo();
  }
  if (indirizzo && apriNelBrowser(*indirizzo)) return 0;
  // No DrumoApp, or no browser the desktop's opener could start: the state
  // as text, and where the panel is when there is one.
  statoInTesto();
  if (indirizzo) std::cout << "Drumo: il pannello è su " << *indirizzo << std::endl;
  return 0;
}

int diario(const Avvio&, int argc, char** argv) {
  const Parole p = leggiParole(argc, argv, 1, {}, {"--tutto"});
  if (!p.ok) {
    std::cout << usoDi("diario") << std::endl;
    return 1;
  }
  const std::string cartella = cartellaDa(p.libere.empty() ? "" : p.libere[0]);
  const std::string radice = progettoDi(cartella);
  if (radice.empty()) return 1;
  const auto eventi = Diario::leggi(radice, p.opzioni.count("--tutto") ? 0 : 50);
  if (eventi.empty()) std::cout << "Drumo: il diario di " << radice << " è vuoto." << std::endl;
  for (const auto& e : eventi) std::cout << Diario::testo(e) << "\n";
  std::cout << std::flush;
  return 0;
}

// The commands, one row each; the usage line is built from this table, in
// its order.
constexpr Comando comandi[] = {
    {"corri", "[--ogni SECONDI] [--porta N] [--senza-pannello]", Comando::Uso::predefinito, corri,
     "Resta in funzione: aggiorna il registro, unisce uno alla volta in drumo/raccolta i rami pronti e lancia "
     "la verifica del progetto dopo ogni unione, ogni SECONDI (2 se non detto). Serve il pannello su "
     "http://127.0.0.1:7420 (--porta: un'altra porta, 0 la sceglie il sistema; --senza-pannello: nessuno). "
     "Un solo DrumoApp unisce per cartella dei dati: un secondo si ferma subito con stato 3."},
    {"una-volta", "", Comando::Uso::mostrato, unaVolta, "Un passo solo di corri, poi esce."},
    {"guarda", "[CARTELLA] [--git|--squadra] [--senza-sandbox|--con-sandbox]", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return guarda(true, argc, argv); },
     "Mette sotto guardia il progetto della cartella (quella corrente se non detta): scrive le impostazioni "
     "degli agenti in ogni suo worktree che non le ha e stampa ciò che serve nelle impostazioni dell'utente "
     "per gli agenti lanciati altrove. --git installa la guardia dei git hook; --squadra accende anche la "
     "squadra su più macchine; --senza-sandbox fa girare la shell degli agenti fuori dalla loro sandbox "
     "(bubblewrap), --con-sandbox di nuovo dentro."},
    {"lascia", "[CARTELLA] [--git|--squadra]", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) { return guarda(false, argc, argv); },
     "Spegne la guardia del progetto; --git toglie la guardia dei git hook, --squadra spegne la squadra."},
    {"agente", "NOME [CARTELLA] [--da tronco|raccolta] [--avvia]", Comando::Uso::mostrato, agente,
     "Crea il ramo NOME dal tronco (--da raccolta: da drumo/raccolta) e il suo worktree accanto al progetto, "
     "con le impostazioni dell'agente; l'ultima riga è la cartella in cui lanciare l'agente. Con --avvia "
     "lancia anche l'agente (\"agente\" in config.json, claude se non detto) nel suo worktree, in una "
     "sessione tmux di Drumo, e lo avvia soltanto se il worktree c'è già."},
    {"attacca", "NOME [CARTELLA]", Comando::Uso::mostrato, attacca,
     "Collega questo terminale alla sessione dell'agente NOME avviata con DrumoApp agente NOME --avvia."},
    {"congeda", "NOME [CARTELLA] [--forza]", Comando::Uso::mostrato, congeda,
     "Congeda l'agente NOME: worktree e ramo via, prenotazioni e dichiarazione ritirate (--forza: anche con "
     "file non salvati o commit non consegnati)."},
    {"pulisci", "[CARTELLA]", Comando::Uso::mostrato, pulisci, "Congeda gli agenti che hanno finito."},
    {"consegna", "[CARTELLA]", Comando::Uso::mostrato,
     [](const Avvio&, int argc, char** argv) {
       auto [stato, testo] = consegna(cartellaDa(parola(argc, argv, 0)));
       std::cout << testo << std::endl;
       return int(stato);
     },
     "Porta il tronco sulla raccolta verificata e dice quanti agenti hanno finito."},
    {"spesa", "CARTELLA DOLLARI", Comando::Uso::mostrato, spesa,
     "Aggiunge DOLLARI alla spesa di oggi degli agenti del progetto."},
    {"riprova", "RAMO [CARTELLA]", Comando::Uso::mostrato, riprova,
     "Dimentica che RAMO non si è unito o non ha passato la verifica: il passo dopo riprova la sua "
     "dichiarazione, senza un nuovo drumo pronto (dopo aver corretto il comando di verifica, per esempio)."},
    {"apri", "[--nuovo-token]", Comando::Uso::mostrato, apri,
     "Apre il pannello nel browser, se un DrumoApp è in funzione; altrimenti stampa lo stato di oggi. Il gettone "
     "del pannello resta lo stesso da un avvio all'altro, così una pagina aperta si ricollega da sola; "
     "--nuovo-token lo cambia, e le pagine aperte con il vecchio non valgono più."},
    {"diario", "[CARTELLA] [--tutto]", Comando::Uso::mostrato, diario,
     "Gli ultimi 50 eventi del diario del progetto (--tutto: tutti)."},
    {"dimostra", "", Comando::Uso::mostrato, [](const Avvio&, int, char**) { return dimostra(std::cout); },
     "Mostra il lavoro di Drumo su un progetto usa e getta con due agenti."},
};

// One command's usage, from its row of the table.
std::string usoDi(std::string_view parola) {
  const Comando* c = Comandi::di<Avvio>(comandi, parola);
  return "Uso: DrumoApp " + std::string(parola) + (c && !c->argomenti.empty() ? " " + std::string(c->argomenti) : "");
}

}  // namespace

Manuale::Pagina manualeApp(std::string_view versione) {
  Manuale::Pagina p;
  p.programma = "DrumoApp";
  p.versione = versione;
  p.riassunto = "unisce uno alla volta i rami pronti degli agenti e tiene il registro dei progetti";
  p.sintesi = Manuale::formeDelUso(Comandi::lineaUso<Avvio>("DrumoApp", comandi));
  p.descrizione =
      "DrumoApp lascia lavorare più agenti di programmazione insieme su un progetto Git: ogni agente lavora "
      "nel proprio worktree, sul proprio ramo; DrumoApp unisce i rami dichiarati pronti (drumo pronto) uno "
      "alla volta nel ramo di raccolta drumo/raccolta, lancia la verifica del progetto dopo ogni unione e "
      "tiene il registro di ogni progetto sotto guardia. Senza un comando fa corri; con uno che non conosce "
      "stampa la riga d'uso (--help: la stessa, con stato 0).";
  p.sezioni = {
      Manuale::sezioneComandi<Avvio>("DrumoApp", comandi),
      {"Ambiente",
       "DRUMO_HOME: la cartella dei dati, se non è ~/.drumo.\n"
       "\n"
       "DRUMO_MACCHINA: il nome di questa macchina nella squadra, se non è il nome dell'host.",
       {}},
      {"File",
       "~/.drumo/registro.json: il registro dei progetti sotto guardia.\n"
       "\n"
       "~/.drumo/pannello.url: l'indirizzo del pannello, con il suo segreto.\n"
       "\n"
       "drumo.toml nel progetto: le regole che viaggiano con il progetto (verifica, riservati, protetti, "
       "budget).\n"
       "\n"
       ".claude/settings.local.json e .mcp.json in ogni worktree: le impostazioni dell'agente.",
       {}},
      {"Vedere anche", "drumo(1), DrumoWidget(1)", {}},
  };
  return p;
}

int principaleApp(int argc, char** argv) {
  const Avvio avvio;
  if (argc < 2) return Comandi::predefinito<Avvio>(comandi)->esegui(avvio, 0, argv + argc);
  if (const Comando* c = Comandi::di<Avvio>(comandi, argv[1])) return c->esegui(avvio, argc - 2, argv + 2);
  std::cout << Comandi::lineaUso<Avvio>("DrumoApp", comandi) << std::endl;
  // Asked for, the usage line is an answer, not a mistake.
  return std::string_view(argv[1]) == "--help" ? 0 : 1;
}
