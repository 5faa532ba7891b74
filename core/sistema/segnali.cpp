#include "core/sistema/segnali.h"

#include "core/sistema/piattaforma.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace Sistema {

namespace {

constexpr int catturati[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t segnaleArrivato = 0;
volatile sig_atomic_t segnaliContati = 0;
// The handler writes one byte here, so a sleeping poll wakes whichever
// thread the signal landed on.
int sveglia[2] = {-1, -1};
struct sigaction precedenti[3];
bool installati[3] = {false, false, false};

extern "C" void annota(int segnale) {
  int errnoSalvato = errno;
  if (segnaleArrivato == 0) segnaleArrivato = segnale;
  if (segnaliContati < 1000) segnaliContati = segnaliContati + 1;
  if (sveglia[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = write(sveglia[1], &c, 1);
  }
  errno = errnoSalvato;
}

void nonBloccante(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Segnali::Segnali() {
  segnaleArrivato = 0;
  segnaliContati = 0;
  // Closed on exec from the start, so a child another thread starts meanwhile
  // never inherits it.
  if (Piattaforma::tubo(sveglia)) {
    nonBloccante(sveglia[0]);
    nonBloccante(sveglia[1]);
  } else {
    sveglia[0] = sveglia[1] = -1;
  }
  for (int i = 0; i < 3; ++i) {
    struct sigaction attuale;
    if (sigaction(catturati[i], nullptr, &attuale) != 0 || attuale.sa_handler == SIG_IGN) continue;
    struct sigaction nuova = {};
    nuova.sa_handler = annota;
    sigemptyset(&nuova.sa_mask);
    // No SA_RESTART: a blocking wait returns with EINTR and looks again.
    nuova.sa_flags = 0;
    installati[i] = sigaction(catturati[i], &nuova, &precedenti[i]) == 0;
  }
}

Segnali::~Segnali() {
  for (int i = 0; i < 3; ++i) {
    if (installati[i]) sigaction(catturati[i], &precedenti[i], nullptr);
    installati[i] = false;
  }
  for (int& fd : sveglia) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int Segnali::arrivato() const { return segnaleArrivato; }

int Segnali::quanti() const { return segnaliContati; }

int Segnali::descrittore() const { return sveglia[0]; }

void Segnali::dormi(double secondi) const {
  using namespace std::chrono;
  const auto fine = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(secondi));
  while (segnaleArrivato == 0) {
    auto resta = ceil<milliseconds>(fine - steady_clock::now()).count();
    if (resta <= 0) return;
    pollfd p = {sveglia[0], POLLIN, 0};
    // Without the wake-up pipe poll only sleeps; a signal still cuts it short with EINTR.
    poll(&p, sveglia[0] >= 0 ? 1 : 0, int(resta));
  }
}

void rialza(int segnale) {
  signal(segnale, SIG_DFL);
  sigset_t solo;
  sigemptyset(&solo);
  sigaddset(&solo, segnale);
  sigprocmask(SIG_UNBLOCK, &solo, nullptr);
  raise(segnale);
}

}  // namespace Sistema
