#include "app/pannello.h"

#include "app/agenti.h"
#include "app/azioni.h"
#include "app/consegna.h"
#include "app/modifiche.h"
#include "app/pannello_accesso.h"
#include "app/pannello_risorse.h"
#include "app/pannello_stato.h"
#include "app/riparo.h"
#include "app/terminale.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/json.h"
#include "core/nomi.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/tempo.h"
#include "core/sistema/testo.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace {

// The largest action body read: a rules form is a few hundred bytes.
constexpr uint64_t limiteCorpo = 64 * 1024;
// Each live page holds one server thread for its stream of events; past
// this many, the oldest stream is dropped for the new one (a reloaded page
// is the newest, the page it replaced is gone or soon will be).
constexpr size_t massimoFlussi = 4;
// Every connection holds a thread while it is read: enough of them that
// sockets opened and left silent (each let go within a second or two) leave
// the page and its state answering.
constexpr int filiServer = 96;
// How often a stream looks whether its page is still there.
constexpr auto controlloFlusso = std::chrono::milliseconds(250);

const char* const politica =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::vector<std::string> copie(const httplib::Request& req, const std::string& nome) {
  std::vector<std::string> v;
  auto [da, a] = req.headers.equal_range(nome);
  for (auto it = da; it != a; ++it) v.push_back(it->second);
  return v;
}

Accesso::Domanda domandaDi(const httplib::Request& req) {
  Accesso::Domanda d;
  d.metodo = req.method;
  d.percorso = req.path;
  d.host = copie(req, "Host");
  d.origine = copie(req, "Origin");
  d.sito = copie(req, "Sec-Fetch-Site");
  d.biscotti = copie(req, "Cookie");
  d.tipo = copie(req, "Content-Type");
  d.lunghezza = copie(req, "Content-Length");
  d.aPezzi = req.has_header("Transfer-Encoding");
  if (req.has_param("t")) d.gettone = req.get_param_value("t");
  return d;
}

const char* ragione(int stato) {
  switch (stato) {
    case 400: return "Richiesta non valida.\n";
    case 403: return "Vietato.\n";
    case 404: return "Non c'è.\n";
    case 405: return "Metodo non ammesso.\n";
    case 413: return "Richiesta troppo grande.\n";
    case 411: return "Manca la lunghezza del corpo.\n";
    case 415: return "Solo JSON.\n";
    case 503: return "Troppe pagine aperte.\n";
    default: return "Errore.\n";
  }
}

void rispondiJson(httplib::Response& res, const Json& corpo, int stato = 200) {
  res.status = stato;
  res.set_content(JsonTesto::compatto(corpo), "application/json; charset=utf-8");
}

std::optional<std::string> testoDi(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> elencoDi(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  if (it == o.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> v;
  for (const auto& e : *it) {
    if (!e.is_string()) return std::nullopt;
    v.push_back(e.get<std::string>());
  }
  return v;
}

bool osservato(const std::string& progetto) {
  const Json config = Dove::leggiJSON(Dove::config());
  auto p = config.find("progetti");
  return p != config.end() && p->is_object() && p->contains(progetto);
}

// An action reads its fields from the body; a missing or mistyped field is a
// bad request, never a guess.
using Gestore = std::function<std::optional<Azioni::Esito>(const std::string& progetto, const Json& corpo)>;

std::optional<Azioni::Esito> conRamo(const Json& c, Azioni::Esito (*fai)(const std::string&, const std::string&),
                                     const std::string& progetto) {
  auto ramo = testoDi(c, "ramo");
  if (!ramo || ramo->empty()) return std::nullopt;
  return fai(progetto, *ramo);
}

Azioni::Esito daAgenti(const Agenti::Esito& e) {
  return {e.ok ? 0 : 1, e.messaggio + (e.cartella.empty() ? "" : "\n" + e.cartella)};
}

std::optional<std::string> cartellaDelRamo(const std::string& progetto, const std::string& ramo,
                                           const Registro* dato = nullptr);

const std::map<std::string, Gestore>& gestori() {
  static const std::map<std::string, Gestore> tutti = {
      {"guardia",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto a = c.find("acceso");
         if (a == c.end() || !a->is_boolean()) return std::nullopt;
         return Azioni::guardia(p, a->get<bool>());
       }},
      {"guardiaGit",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto a = c.find("acceso");
         if (a == c.end() || !a->is_boolean()) return std::nullopt;
         return daAgenti(Agenti::guardiaGit(p, a->get<bool>()));
       }},
      {"sandbox",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto a = c.find("acceso");
         if (a == c.end() || !a->is_boolean()) return std::nullopt;
         return Azioni::sandbox(p, a->get<bool>());
       }},
      {"agente",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto nome = testoDi(c, "nome");
         auto da = testoDi(c, "da");
         if (!nome || nome->empty() || (da && *da != "tronco" && *da != "raccolta")) return std::nullopt;
         return daAgenti(Agenti::crea(p, *nome, da && *da == "raccolta" ? Agenti::Partenza::raccolta
                                                                         : Agenti::Partenza::tronco));
       }},
      {"congeda",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto ramo = testoDi(c, "ramo");
         auto forza = c.find("forza");
         if (!ramo || ramo->empty() || (forza != c.end() && !forza->is_boolean())) return std::nullopt;
         return daAgenti(Agenti::congeda(p, *ramo, forza != c.end() && forza->get<bool>()));
       }},
      {"ritira", [](const std::string& p, const Json& c) { return conRamo(c, Azioni::ritira, p); }},
      {"libera", [](const std::string& p, const Json& c) { return conRamo(c, Azioni::libera, p); }},
      {"riprova", [](const std::string& p, const Json& c) { return conRamo(c, Azioni::riprova, p); }},
      {"consegna",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         // The tip the confirmation showed: only that commit is delivered.
         auto punta = c.find("punta");
         if (punta != c.end() && !punta->is_string()) return std::nullopt;
         return consegna(p, punta == c.end() ? std::nullopt : std::optional(punta->get<std::string>()));
       }},
      {"regole",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto verifica = testoDi(c, "verifica");
         auto riservati = elencoDi(c, "riservati");
         auto protetti = elencoDi(c, "protetti");
         auto budget = c.find("budget");
         if (!verifica || !riservati || !protetti || budget == c.end() || !budget->is_number()) return std::nullopt;
         return Azioni::regole(p, {*verifica, *riservati, *protetti, budget->get<double>()});
       }},
      {"avvia",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto ramo = testoDi(c, "ramo");
         if (!ramo || ramo->empty()) return std::nullopt;
         auto cartella = cartellaDelRamo(p, *ramo);
         if (!cartella || *cartella == p)
           return Azioni::Esito{1, "Drumo: nessun agente di questo progetto lavora sul ramo " + *ramo + "."};
         const auto e = Terminale::avvia(p, *ramo, *cartella);
         return Azioni::Esito{e.ok ? 0 : 1, e.messaggio};
       }},
      {"scrivi",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto ramo = testoDi(c, "ramo");
         auto testo = testoDi(c, "testo");
         if (!ramo || ramo->empty() || !testo) return std::nullopt;
         // One line: a line break would be a second Enter the person did not type.
         if (testo->find_first_of("\r\n") != std::string::npos)
           return Azioni::Esito{1, "Drumo: all'agente si scrive una riga alla volta."};
         if (!cartellaDelRamo(p, *ramo)) return Azioni::Esito{1, "Drumo: nessun agente di questo progetto lavora sul ramo " + *ramo + "."};
         const auto e = Terminale::scrivi(p, *ramo, *testo);
         return Azioni::Esito{e.ok ? 0 : 1, e.messaggio};
       }},
      {"spesa",
       [](const std::string& p, const Json& c) -> std::optional<Azioni::Esito> {
         auto d = c.find("dollari");
         if (d == c.end() || !d->is_number()) return std::nullopt;
         return Azioni::spesa(p, d->get<double>());
       }},
  };
  return tutti;
}

// What a delivery would bring onto the trunk, for the confirmation: the
// newest commits, and whether there are more than those.
Json anteprimaConsegna(const std::string& progetto) {
  constexpr size_t mostrati = 200;
  const std::string tronco = Raccoglitore::tronco(progetto);
  // The tip shown is the tip delivered: the confirmation sends it back.
  auto punta = Git::run(progetto, {"rev-parse", "--verify", "--quiet", "refs/heads/" + Nomi::ramoRaccolta}, 5);
  auto log = Git::run(progetto,
                      {"log", "--no-decorate", "--format=%h %s", "--max-count=" + std::to_string(mostrati + 1),
                       "refs/heads/" + tronco + ".." + (punta.ok ? punta.out : "refs/heads/" + Nomi::ramoRaccolta)},
                      8);
  std::vector<std::string> righe;
  if (log.ok) righe = Sistema::pezzi(log.out, '\n');
  const bool altri = righe.size() > mostrati;
  if (altri) righe.resize(mostrati);
  // The delivery's own checks: a refusal is said here, not offered as a button.
  const Piano piano = pianoConsegna(progetto);
  Json rifiuto = nullptr;
  if (piano.esito && piano.esito->first != 0) rifiuto = piano.esito->second;
  return {{"tronco", tronco},  {"raccolta", Nomi::ramoRaccolta}, {"punta", punta.ok ? punta.out : ""},
          {"commit", righe},   {"altri", altri},
          {"letto", log.ok},   {"modifiche", Modifiche::dellaRaccolta(progetto, tronco, punta.ok ? punta.out : "")},
          {"rifiuto", rifiuto}};
}

// The worktree of this machine's session on `ramo`, as the registry has it:
// only a branch the registry names is asked of git. The registry is the one
// a pass handed over, when given; else its file.
std::optional<std::string> cartellaDelRamo(const std::string& progetto, const std::string& ramo,
                                           const Registro* dato) {
  std::optional<Registro> letto;
  if (!dato) {
    letto = leggiRegistro();
    if (!letto) return std::nullopt;
    dato = &*letto;
  }
  auto p = dato->progetti.find(progetto);
  if (p == dato->progetti.end()) return std::nullopt;
  for (const auto& s : p->second.sessioni)
    if (s.ramo == ramo && s.remoto.empty()) return s.cartella;
  return std::nullopt;
}

// A token as nuovoGettone makes it: 64 lower-case hexadecimal digits.
bool gettoneValido(std::string_view t) {
  return t.size() == 64 &&
         std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> gettoneNelFile() {
  auto testo = Sistema::leggiFile(fileGettonePannello());
  if (!testo) return std::nullopt;
  std::string t(Sistema::senzaSpazi(*testo));
  if (!gettoneValido(t)) return std::nullopt;
  return t;
}

// The library listens with a queue of five connections: a burst of them
// (a page's files, a crowd of streams) overflows it, and each one dropped
// waits a second or more for the system to try again. Listening again on
// the same socket, found by its address, makes the queue longer.
void allargaCoda(int porta) {
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    int ascolta = 0;
    socklen_t la = sizeof ascolta;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0 || a.sin_family != AF_INET ||
        ntohs(a.sin_port) != porta)
      continue;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &ascolta, &la) == 0 && ascolta) listen(fd, 512);
  }
}

}  // namespace

std::string fileGettonePannello() { return Dove::base() + "/pannello.gettone"; }

std::string gettonePannello(bool nuovo) {
  if (!nuovo)
    if (auto t = gettoneNelFile()) {
      chmod(fileGettonePannello().c_str(), 0600);
      return *t;
    }
  std::string t = Accesso::nuovoGettone();
  if (t.empty()) return t;
  Sistema::creaCartelle(Dove::base());
  Sistema::scriviAtomico(fileGettonePannello(), t + "\n", 0600);
  return t;
}

struct Pannello::Dentro {
  httplib::Server server;
  int porta = 0;
  // The token and the address with it change when pannello.gettone does:
  // read under `mutexGettone`.
  mutable std::mutex mutexGettone;
  std::string gettone;
  std::string indirizzo;
  std::optional<Piattaforma::IdentitaFile> identitaGettone;

  std::string gettoneOra() const {
    std::lock_guard blocco(mutexGettone);
    return gettone;
  }

  // A token written by DrumoApp apri --nuovo-token replaces ours: the old one
  // is refused from the next request on, and pannello.url names the new one.
  void rileggiGettone() {
    const auto identita = Piattaforma::identita(fileGettonePannello());
    if (identita == identitaGettone) return;
    identitaGettone = identita;
    auto nuovo = gettoneNelFile();
    if (!nuovo) return;
    std::string url;
    {
      std::lock_guard blocco(mutexGettone);
      if (*nuovo == gettone) return;
      gettone = *nuovo;
      indirizzo = "http://127.0.0.1:" + std::to_string(porta) + "/?t=" + gettone;
      url = indirizzo;
    }
    Sistema::scriviAtomico(fileIndirizzoPannello(), url + "\n", 0600);
    cambiato.notify_all();
  }
  std::thread ascolto;
  std::atomic<bool> ascoltoFinito{false};
  std::thread osservatore;

  std::mutex mutex;
  std::condition_variable cambiato;
  bool fermo = false;
  bool subito = false;  // a pass asked for the sources to be read now
  uint64_t versione = 0;
  std::string stato;  // the page's document, as sent
  DiariLetti diari;
  // The event streams, oldest first, and those told to end for a newer one.
  uint64_t ultimoFlusso = 0;
  std::deque<uint64_t> flussi;
  std::set<uint64_t> espulsi;

  std::mutex azione;  // one action at a time, in the order they came
  std::mutex svegliaMutex;
  std::function<void()> sveglia;

  // The registry the last pass wrote, handed over whole: never changed once
  // handed, so a reader holds it without the lock.
  mutable std::mutex mutexRegistro;
  std::shared_ptr<const Registro> registro;

  std::shared_ptr<const Registro> registroDato() const {
    std::lock_guard blocco(mutexRegistro);
    return registro;
  }

  void aggiorna() {
    std::string nuovo =
        JsonTesto::compatto(statoPannello(leggiFontiPannello(Sistema::adesso(), diari, registroDato())));
    std::lock_guard blocco(mutex);
    if (nuovo == stato) return;
    stato = std::move(nuovo);
    ++versione;
    cambiato.notify_all();
  }

  // Every pass of the application hands over the registry it wrote, after
  // whatever an action or a merge changed: the page's sources are read again
  // then, and at least every five seconds, not four times a second for
  // nothing. Until a pass has handed one over, the registry's file is looked
  // at instead: read again when it is another file.
  void osserva() {
    std::optional<Piattaforma::IdentitaFile> visto;
    double letto = 0;
    std::unique_lock blocco(mutex);
    while (!fermo) {
      cambiato.wait_for(blocco, std::chrono::milliseconds(250), [&] { return fermo || subito; });
      if (fermo) break;
      const bool chiesto = std::exchange(subito, false);
      blocco.unlock();
      rileggiGettone();
      const auto file = registroDato() ? visto : Piattaforma::identita(Dove::registro());
      const double adesso = Sistema::monotono();
      if (chiesto || file != visto || adesso - letto >= 5) {
        visto = file;
        letto = adesso;
        // A source that fails to read this time is read again the next.
        if (alRiparo([&] { aggiorna(); })) visto.reset();
      }
      blocco.lock();
    }
  }

  void instrada();
};

void Pannello::Dentro::instrada() {
  server.set_socket_options([](socket_t s) {
    // Never SO_REUSEPORT: a second DrumoApp must find the port taken, not
    // share it.
    int si = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
  });
  server.new_task_queue = [] { return new httplib::ThreadPool(filiServer); };
  server.set_payload_max_length(limiteCorpo);
  // A socket that sends nothing, or a request cut short, holds its thread a
  // second at most.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(1);
  server.set_write_timeout(5);
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"},
                              {"Content-Security-Policy", politica}});

  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string gettone = gettoneOra();
    const Accesso::Verdetto v = Accesso::decidi(domandaDi(req), {porta, gettone, limiteCorpo});
    if (v.stato != 0) {
      res.status = v.stato;
      res.set_content(ragione(v.stato), "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (v.posaBiscotto) res.set_header("Set-Cookie", Accesso::biscotto(porta, gettone));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // What the library refuses on its own (a body over the limit sent in
  // pieces, a malformed head) gets the same short text.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(ragione(res.status), "text/plain; charset=utf-8");
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("Errore interno.\n", "text/plain; charset=utf-8");
  });

  for (const auto& r : risorsePannello()) {
    const std::string via = r.nome == "indice.html" ? "/" : "/" + std::string(r.nome);
    server.Get(via,
               [contenuto = r.contenuto, tipo = std::string(r.tipo)](const httplib::Request&, httplib::Response& res) {
                 res.set_content(contenuto.data(), contenuto.size(), tipo);
               });
  }

  server.Get("/stato", [this](const httplib::Request&, httplib::Response& res) {
    aggiorna();
    std::lock_guard blocco(mutex);
    res.set_content(stato, "application/json; charset=utf-8");
  });

  server.Get("/eventi", [this](const httplib::Request&, httplib::Response& res) {
    uint64_t mio;
    {
      std::lock_guard blocco(mutex);
      mio = ++ultimoFlusso;
      flussi.push_back(mio);
      while (flussi.size() > massimoFlussi) {
        espulsi.insert(flussi.front());
        flussi.pop_front();
      }
    }
    cambiato.notify_all();
    auto visto = std::make_shared<uint64_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, visto, mio](size_t, httplib::DataSink& sink) {
          std::unique_lock blocco(mutex);
          // A page that went away frees its stream within a moment; a
          // comment every fifteen seconds keeps the connection alive.
          const auto battito = std::chrono::steady_clock::now() + std::chrono::seconds(15);
          while (!fermo && versione == *visto && !espulsi.count(mio) && std::chrono::steady_clock::now() < battito) {
            cambiato.wait_for(blocco, controlloFlusso);
            blocco.unlock();
            const bool vivo = !sink.is_writable || sink.is_writable();
            blocco.lock();
            if (!vivo) return false;
          }
          if (fermo || espulsi.count(mio)) return false;
          std::string evento;
          if (versione != *visto) {
            *visto = versione;
            evento = "retry: 1000\nevent: stato\ndata: " + stato + "\n\n";
          } else {
            evento = ": vivo\n\n";
          }
          blocco.unlock();
          return sink.write(evento.data(), evento.size());
        },
        [this, mio](bool) {
          std::lock_guard blocco(mutex);
          espulsi.erase(mio);
          std::erase(flussi, mio);
        });
  });

  server.Get("/consegna", [](const httplib::Request& req, httplib::Response& res) {
    const std::string progetto = req.get_param_value("progetto");
    if (!osservato(progetto)) return rispondiJson(res, {{"errore", "Drumo non guarda questo progetto."}}, 404);
    rispondiJson(res, anteprimaConsegna(progetto));
  });

  // The project, branch and worktree a request about one session names; a
  // 404 answered when the project is not watched or no session of it is on
  // that branch. A branch's name never begins with a dash, so none is taken
  // for an option of git's.
  struct Chiesta {
    std::string progetto, ramo, cartella;
  };
  auto sessioneChiesta = [this](const httplib::Request& req, httplib::Response& res) -> std::optional<Chiesta> {
    Chiesta c{req.get_param_value("progetto"), req.get_param_value("ramo"), ""};
    if (!osservato(c.progetto)) {
      rispondiJson(res, {{"errore", "Drumo non guarda questo progetto."}}, 404);
      return std::nullopt;
    }
    const auto registro = registroDato();
    auto cartella =
        c.ramo.empty() || c.ramo[0] == '-' ? std::nullopt : cartellaDelRamo(c.progetto, c.ramo, registro.get());
    if (!cartella) {
      rispondiJson(res, {{"errore", "Nessun agente di questo progetto lavora su quel ramo."}}, 404);
      return std::nullopt;
    }
    c.cartella = std::move(*cartella);
    return c;
  };

  // A session's changes, asked of git when the person opens them.
  server.Get("/modifiche", [sessioneChiesta](const httplib::Request& req, httplib::Response& res) {
    const auto c = sessioneChiesta(req, res);
    if (!c) return;
    rispondiJson(res, Modifiche::diRamo(c->progetto, Raccoglitore::tronco(c->progetto), c->ramo, c->cartella));
  });

  // The agent's screen, read while the person looks at it, every second.
  server.Get("/terminale", [sessioneChiesta](const httplib::Request& req, httplib::Response& res) {
    const auto c = sessioneChiesta(req, res);
    if (!c) return;
    const std::string& progetto = c->progetto;
    const std::string& ramo = c->ramo;
    auto righe = Terminale::schermo(progetto, ramo);
    rispondiJson(res, {{"attivo", righe.has_value()},
                       {"righe", righe.value_or(std::vector<std::string>{})},
                       {"sessione", Terminale::nomeSessione(progetto, ramo)},
                       {"tmux", !Terminale::tmux().empty()}});
  });

  server.Post(R"(/azione/([A-Za-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
    auto g = gestori().find(req.matches[1].str());
    if (g == gestori().end()) return rispondiJson(res, {{"errore", "Questa azione non c'è."}}, 404);
    auto corpo = JsonTesto::analizza(req.body);
    if (!corpo || !corpo->is_object()) return rispondiJson(res, {{"errore", "Il corpo va scritto in JSON."}}, 400);
    auto progetto = testoDi(*corpo, "progetto");
    if (!progetto || !osservato(*progetto))
      return rispondiJson(res, {{"errore", "Drumo non guarda questo progetto."}}, 404);
    std::optional<Azioni::Esito> esito;
    {
      std::lock_guard blocco(azione);
      esito = g->second(*progetto, *corpo);
    }
    if (!esito) return rispondiJson(res, {{"errore", "Mancano dei campi, o sono del tipo sbagliato."}}, 400);
    aggiorna();
    {
      std::lock_guard blocco(svegliaMutex);
      if (sveglia) sveglia();
    }
    rispondiJson(res, {{"stato", esito->first}, {"testo", esito->second}});
  });
}

Pannello::Pannello(std::unique_ptr<Dentro> dentro) : d_(std::move(dentro)) {}

std::unique_ptr<Pannello> Pannello::avvia(int porta, std::string& errore) {
  auto d = std::make_unique<Dentro>();
  d->gettone = gettonePannello();
  d->identitaGettone = Piattaforma::identita(fileGettonePannello());
  if (d->gettone.empty()) {
    errore = "non riesco a leggere la fonte casuale del sistema: il pannello resta spento.";
    return nullptr;
  }
  d->instrada();
  if (porta == 0) {
    d->porta = d->server.bind_to_any_port("127.0.0.1");
    if (d->porta <= 0) d->porta = 0;
  } else {
    for (int p = porta; p <= porta + 20 && p <= 65535; ++p)
      if (d->server.bind_to_port("127.0.0.1", p)) {
        d->porta = p;
        break;
      }
  }
  if (d->porta == 0) {
    errore = porta == 0 ? "nessuna porta libera per il pannello."
                        : "le porte da " + std::to_string(porta) + " a " + std::to_string(std::min(porta + 20, 65535)) +
                              " sono tutte occupate: il pannello resta spento. Scegline un'altra con --porta.";
    return nullptr;
  }
  allargaCoda(d->porta);
  d->indirizzo = "http://127.0.0.1:" + std::to_string(d->porta) + "/?t=" + d->gettone;
  d->aggiorna();
  Sistema::creaCartelle(Dove::base());
  Sistema::scriviAtomico(fileIndirizzoPannello(), d->indirizzo + "\n", 0600);
  Dentro* p = d.get();
  d->ascolto = std::thread([p] {
    p->server.listen_after_bind();
    p->ascoltoFinito = true;
  });
  // A stop that comes before the server listens is lost, and the listening
  // thread then never ends: the panel is handed out only once it listens.
  for (int i = 0; i < 2000 && !d->server.is_running() && d->server.is_valid(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d->osservatore = std::thread([p] { p->osserva(); });
  return std::unique_ptr<Pannello>(new Pannello(std::move(d)));
}

Pannello::~Pannello() {
  {
    std::lock_guard blocco(d_->mutex);
    d_->fermo = true;
    d_->cambiato.notify_all();
  }
  // The server's stop does nothing until its listening has begun: a DrumoApp
  // stopped the moment it started would otherwise wait on accept for ever.
  while (!d_->server.is_running() && !d_->ascoltoFinito)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d_->server.stop();
  if (d_->ascolto.joinable()) d_->ascolto.join();
  if (d_->osservatore.joinable()) d_->osservatore.join();
  // Another DrumoApp may have started since and written its own address.
  if (Sistema::leggiFile(fileIndirizzoPannello()) == d_->indirizzo + "\n") Sistema::cancella(fileIndirizzoPannello());
}

std::string Pannello::indirizzo() const {
  std::lock_guard blocco(d_->mutexGettone);
  return d_->indirizzo;
}
int Pannello::porta() const { return d_->porta; }

void Pannello::aggiorna(std::shared_ptr<const Registro> registro) {
  if (registro) {
    std::lock_guard blocco(d_->mutexRegistro);
    d_->registro = std::move(registro);
  }
  {
    std::lock_guard blocco(d_->mutex);
    d_->subito = true;
  }
  d_->cambiato.notify_all();
}

void Pannello::quandoAgisce(std::function<void()> sveglia) {
  std::lock_guard blocco(d_->svegliaMutex);
  d_->sveglia = std::move(sveglia);
}

std::string fileIndirizzoPannello() { return Dove::base() + "/pannello.url"; }

std::string lineaPannello(const std::string& indirizzo, bool terminale) {
  if (terminale) return "Drumo: il pannello è su " + indirizzo;
  const size_t gettone = indirizzo.find("?t=");
  return "Drumo: il pannello è su " + indirizzo.substr(0, gettone) + ": l'indirizzo con il gettone è in " +
         fileIndirizzoPannello() + ", e DrumoApp apri lo apre.";
}

std::optional<std::string> pannelloVivo() {
  auto testo = Sistema::leggiFile(fileIndirizzoPannello());
  if (!testo) return std::nullopt;
  std::string indirizzo = *testo;
  while (!indirizzo.empty() && (indirizzo.back() == '\n' || indirizzo.back() == '\r')) indirizzo.pop_back();
  const std::string inizio = "http://127.0.0.1:";
  if (indirizzo.rfind(inizio, 0) != 0) return std::nullopt;
  const size_t barra = indirizzo.find("/?t=", inizio.size());
  if (barra == std::string::npos) return std::nullopt;
  int porta = 0;
  try {
    porta = std::stoi(indirizzo.substr(inizio.size(), barra - inizio.size()));
  } catch (...) {
    return std::nullopt;
  }
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_connection_timeout(2);
  cliente.set_read_timeout(5);
  auto risposta = cliente.Get("/stato?t=" + indirizzo.substr(barra + 4));
  if (!risposta || risposta->status != 200) return std::nullopt;
  return indirizzo;
}
