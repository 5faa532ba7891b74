#include "core/sistema/descrittore.h"

#include <unistd.h>

#include <cerrno>

namespace Sistema {

Descrittore& Descrittore::operator=(Descrittore&& altro) noexcept {
  if (this != &altro) {
    chiudi();
    fd_ = altro.rilascia();
  }
  return *this;
}

bool Descrittore::chiudi() {
  if (fd_ < 0) return true;
  // Not retried on EINTR: the descriptor is released whatever close says.
  const bool ok = close(fd_) == 0;
  fd_ = -1;
  return ok;
}

int Descrittore::rilascia() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool scriviTutto(int fd, std::string_view testo) {
  while (!testo.empty()) {
    const ssize_t n = write(fd, testo.data(), testo.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    testo.remove_prefix(size_t(n));
  }
  return true;
}

bool leggiTutto(int fd, std::string& testo) {
  char blocco[65536];
  for (;;) {
    const ssize_t n = read(fd, blocco, sizeof blocco);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    testo.append(blocco, size_t(n));
  }
}

}  // namespace Sistema
