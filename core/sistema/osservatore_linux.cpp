#include "core/sistema/osservatore.h"

#include "core/sistema/descrittore.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace Sistema {

// The kernel gives one descriptor per folder, and the same one again for a
// folder watched under a second path: a descriptor may stand for several
// paths.
struct Osservatore::Stato {
  Descrittore fd;
  std::map<int, std::set<std::string>> percorsi;
  std::map<std::string, int> descrittori;
  int erroreInizio = 0;  // why there is no descriptor
};

namespace {

constexpr uint32_t eventi = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                            IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

Osservatore::Osservatore() : stato_(std::make_unique<Stato>()) {
  stato_->fd = Descrittore(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!stato_->fd) stato_->erroreInizio = errno;
}

Osservatore::~Osservatore() = default;

int Osservatore::descrittore() const { return stato_->fd ? stato_->fd.fd() : -1; }

bool Osservatore::guarda(const std::string& cartella) {
  if (!stato_->fd) {
    errno = stato_->erroreInizio;
    return false;
  }
  if (stato_->descrittori.count(cartella)) return true;
  int wd = inotify_add_watch(stato_->fd.fd(), cartella.c_str(), eventi);
  if (wd < 0) return false;
  stato_->percorsi[wd].insert(cartella);
  stato_->descrittori[cartella] = wd;
  return true;
}

void Osservatore::smetti(const std::string& cartella) {
  auto d = stato_->descrittori.find(cartella);
  if (d == stato_->descrittori.end()) return;
  const int wd = d->second;
  stato_->descrittori.erase(d);
  auto& insieme = stato_->percorsi[wd];
  insieme.erase(cartella);
  if (insieme.empty()) {
    stato_->percorsi.erase(wd);
    inotify_rm_watch(stato_->fd.fd(), wd);
  }
}

bool Osservatore::guardata(const std::string& cartella) const { return stato_->descrittori.count(cartella) > 0; }

size_t Osservatore::quante() const { return stato_->descrittori.size(); }

Osservatore::Cambi Osservatore::cambi() {
  Cambi esito;
  if (!stato_->fd) return esito;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(stato_->fd.fd(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        esito.persi = true;
        continue;
      }
      auto w = stato_->percorsi.find(e->wd);
      if (w == stato_->percorsi.end()) continue;
      esito.cartelle.insert(w->second.begin(), w->second.end());
      // A folder removed or moved away is no longer watched under its path:
      // the caller sees it changed and watches it again if it is back.
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        for (const auto& c : w->second) stato_->descrittori.erase(c);
        if (!(e->mask & IN_IGNORED)) inotify_rm_watch(stato_->fd.fd(), e->wd);
        stato_->percorsi.erase(w);
      }
    }
  }
  return esito;
}

}  // namespace Sistema
