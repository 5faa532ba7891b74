#include "core/sistema/processo.h"

#include "core/sistema/descrittore.h"
#include "core/sistema/piattaforma.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

extern char** environ;

namespace Sistema {
namespace {

using Orologio = std::chrono::steady_clock;

// After the kill, the group's members close the pipe at once; only a process
// that left the group can keep it open, and we do not wait for that one.
constexpr std::chrono::milliseconds graziaDopoUccisione{250};

// The children running now, by process id (each the leader of its group).
// A child leaves the set under the same lock as it is reaped, so a kill never
// reaches a process id the system has given to someone else.
struct Vivi {
  std::mutex mutex;
  std::set<pid_t> figli;
  std::atomic<bool> interrotti{false};
};

Vivi& vivi() {
  static Vivi* v = new Vivi;  // never destroyed: threads may still run at exit
  return *v;
}

// waitpid without waiting; the child leaves the set when it is reaped.
pid_t raccogli(pid_t pid, int& stato, int opzioni) {
  std::lock_guard blocco(vivi().mutex);
  const pid_t r = waitpid(pid, &stato, opzioni);
  if (r == pid || (r < 0 && errno != EINTR)) vivi().figli.erase(pid);
  return r;
}


int millisecondiFino(Orologio::time_point fine) {
  auto resto = std::chrono::duration<double, std::milli>(fine - Orologio::now()).count();
  if (resto <= 0) return 0;
  return int(std::min(std::ceil(resto), 1e9));
}

// What one read of a child's pipe takes at most.
constexpr size_t bloccoLettura = 65536;

// The captured output, its front dropped as it grows past what is kept;
// each piece told to the caller's function too, as it comes. Once the output
// passes what is kept, its room is taken at once as large as it ever grows
// between two cuts: grown by doubling, it ended anywhere up to twice that.
struct Raccolta {
  std::string& uscita;
  size_t tenuti;  // 0: all
  size_t& tralasciati;
  const std::function<void(std::string_view)>& ricevuto;

  void aggiungi(const char* byte, size_t n) {
    if (ricevuto) ricevuto(std::string_view(byte, n));
    if (tenuti && uscita.size() + n > tenuti && uscita.capacity() < 2 * tenuti + bloccoLettura)
      uscita.reserve(2 * tenuti + bloccoLettura);
    uscita.append(byte, n);
    // Dropped in chunks, so each byte is moved a bounded number of times.
    if (tenuti && uscita.size() >= 2 * tenuti) accorcia();
  }
  void accorcia() {
    if (!tenuti || uscita.size() <= tenuti) return;
    const size_t via = uscita.size() - tenuti;
    uscita.erase(0, via);
    tralasciati += via;
  }
};

// Reads what is there; false at the end of the pipe or on an error.
bool leggiDa(int fd, Raccolta& uscita) {
  char buf[bloccoLettura];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      uscita.aggiungi(buf, size_t(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// How often a caller's stop is asked while the child runs.
constexpr int msTraLeDomande = 100;

// Collects the pipe's bytes until its end, when it is closed, or until
// `fine`, when it stays open; false when `fermato` said stop first.
bool leggiFino(Descrittore& fd, Raccolta& uscita, Orologio::time_point fine,
               const std::function<bool()>& fermato = {}) {
  while (fd) {
    // A stop of everything is looked for a few times a second, a caller's too.
    int ms = std::min(millisecondiFino(fine), msTraLeDomande);
    if (ms == 0 || vivi().interrotti) return true;
    if (fermato && fermato()) return false;
    pollfd attesa{fd.fd(), POLLIN, 0};
    int pronti = poll(&attesa, 1, ms);
    if (pronti < 0 && errno == EINTR) continue;
    if (pronti == 0) continue;
    if (pronti < 0 || !leggiDa(fd.fd(), uscita)) fd.chiudi();
  }
  return true;
}

std::vector<std::string> ambienteCon(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> righe;
  for (char** e = environ; e && *e; ++e) {
    std::string_view riga = *e;
    auto uguale = riga.find('=');
    if (uguale != std::string_view::npos && extra.count(std::string(riga.substr(0, uguale)))) continue;
    righe.emplace_back(riga);
  }
  for (const auto& [chiave, valore] : extra) righe.push_back(chiave + "=" + valore);
  return righe;
}

std::vector<char*> puntatori(std::vector<std::string>& parole) {
  std::vector<char*> p;
  p.reserve(parole.size() + 1);
  for (auto& parola : parole) p.push_back(parola.data());
  p.push_back(nullptr);
  return p;
}

// posix_spawn's two setup objects, destroyed however the start ends.
struct Preparazione {
  posix_spawn_file_actions_t azioni;
  posix_spawnattr_t attributi;
  Preparazione() {
    posix_spawn_file_actions_init(&azioni);
    posix_spawnattr_init(&attributi);
  }
  ~Preparazione() {
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attributi);
  }
  Preparazione(const Preparazione&) = delete;
  Preparazione& operator=(const Preparazione&) = delete;
};

}  // namespace

void interrompiTutti() {
  std::lock_guard blocco(vivi().mutex);
  vivi().interrotti = true;
  for (pid_t pid : vivi().figli) kill(-pid, SIGKILL);
}

bool interrotti() { return vivi().interrotti; }

int statoDiUscita(int grezzo) {
  if (WIFEXITED(grezzo)) return WEXITSTATUS(grezzo);
  if (WIFSIGNALED(grezzo)) return 128 + WTERMSIG(grezzo);
  return -1;
}

Risultato esegui(const Comando& comando) {
  Risultato risultato;
  if (comando.argomenti.empty()) return risultato;
  if (interrotti()) {
    risultato.interrotto = true;
    return risultato;
  }
  const auto scadenza =
      Orologio::now() + std::chrono::duration_cast<Orologio::duration>(
                            std::chrono::duration<double>(std::max(0.0, comando.limite)));

  int tubo[2];
  if (!Piattaforma::tubo(tubo)) return risultato;
  Descrittore fd(tubo[0]), scrittura(tubo[1]);

  pid_t pid = -1;
  int errore = 0;
  {
    Preparazione p;
    // Both pipe ends close on exec; dup2 makes fresh descriptors without that flag.
    if (comando.ingresso >= 0)
      posix_spawn_file_actions_adddup2(&p.azioni, comando.ingresso, 0);
    else if (comando.ingressoNullo)
      posix_spawn_file_actions_addopen(&p.azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&p.azioni, scrittura.fd(), 1);
    if (comando.erroriInUscita)
      posix_spawn_file_actions_adddup2(&p.azioni, scrittura.fd(), 2);
    else
      posix_spawn_file_actions_addopen(&p.azioni, 2, "/dev/null", O_WRONLY, 0);
    if (!comando.cartella.empty())
      posix_spawn_file_actions_addchdir_np(&p.azioni, comando.cartella.c_str());

    // A group of its own, so one kill reaches everything the child starts;
    // signals as a fresh program expects them, whatever the caller changed.
    sigset_t vuoto, predefiniti;
    sigemptyset(&vuoto);
    sigemptyset(&predefiniti);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&predefiniti, s);
    posix_spawnattr_setpgroup(&p.attributi, 0);
    posix_spawnattr_setsigmask(&p.attributi, &vuoto);
    posix_spawnattr_setsigdefault(&p.attributi, &predefiniti);
    posix_spawnattr_setflags(&p.attributi,
                             short(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    std::vector<std::string> argomenti = comando.argomenti;
    std::vector<std::string> ambiente = ambienteCon(comando.ambiente);
    auto argv = puntatori(argomenti);
    auto envp = puntatori(ambiente);
    // Started and noted under the lock of the stop, so none slips past it.
    std::lock_guard blocco(vivi().mutex);
    if (vivi().interrotti) {
      risultato.interrotto = true;
      return risultato;
    }
    errore = posix_spawn(&pid, argv[0], &p.azioni, &p.attributi, argv.data(), envp.data());
    if (errore == 0) vivi().figli.insert(pid);
  }
  // Only the child writes: the pipe ends when it and what it started are gone.
  scrittura.chiudi();
  if (errore != 0) return risultato;
  risultato.avviato = true;

  // Read until the pipe ends, then wait for the exit, both against the limit.
  // The child is reaped only once nothing is left to kill: until then its
  // process id, and so its group's, cannot be given to another process.
  std::optional<int> grezzo;  // the raw status, once reaped
  bool raccolto = false;
  Raccolta uscita{risultato.uscita, comando.tenuti, risultato.tralasciati, comando.ricevuto};
  bool fermato = !leggiFino(fd, uscita, scadenza, comando.fermato);
  auto pausa = std::chrono::milliseconds(1);
  while (!fd && !fermato) {
    int stato = 0;
    pid_t r = raccogli(pid, stato, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {  // ECHILD: reaped by someone else
      if (r == pid) grezzo = stato;
      raccolto = true;
      break;
    }
    int ms = millisecondiFino(scadenza);
    if (ms == 0) break;
    if (comando.fermato && comando.fermato()) {
      fermato = true;
      break;
    }
    // The pipe usually ends as the child exits: the first pauses are short.
    std::this_thread::sleep_for(std::min(pausa, std::chrono::milliseconds(ms)));
    pausa = std::min(pausa * 2, std::chrono::milliseconds(16));
  }

  if (!raccolto) {
    // The limit or the caller's stop: the child still runs, or something it
    // started holds the pipe.
    kill(-pid, SIGKILL);
    leggiFino(fd, uscita, Orologio::now() + graziaDopoUccisione);
    int stato = 0;
    pid_t r;
    // Killed already: it cannot outlive the wait, and nobody else reaps it.
    {
      std::lock_guard blocco(vivi().mutex);
      vivi().figli.erase(pid);
    }
    while ((r = waitpid(pid, &stato, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid) grezzo = stato;
    // A child that had ended on its own before the kill was not late.
    bool daSe = grezzo && !(WIFSIGNALED(*grezzo) && WTERMSIG(*grezzo) == SIGKILL);
    risultato.scaduto = !daSe && !fermato && !interrotti();
    risultato.fermato = !daSe && fermato;
  }
  if (grezzo) risultato.stato = statoDiUscita(*grezzo);
  risultato.interrotto = interrotti() && grezzo && WIFSIGNALED(*grezzo) && WTERMSIG(*grezzo) == SIGKILL;
  uscita.accorcia();
  return risultato;
}

void sostituisci(const std::vector<std::string>& argomenti) {
  if (argomenti.empty()) {
    errno = EINVAL;
    return;
  }
  std::vector<std::string> parole = argomenti;
  auto argv = puntatori(parole);
  execv(argv[0], argv.data());
}

}  // namespace Sistema
