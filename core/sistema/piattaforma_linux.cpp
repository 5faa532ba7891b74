#include "core/sistema/piattaforma.h"

#include "core/sistema/orari.h"
#include "core/sistema/processo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace Piattaforma {

// The kernel's own record is already absolute with every link resolved: one
// readlink, where realpath would look up each component again (every hook
// call pays for it).
std::string eseguibile() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || size_t(n) >= sizeof buf) return "";
  std::string percorso(buf, size_t(n));
  // A program replaced while running: its old path names nothing now.
  if (percorso.ends_with(" (deleted)")) return "";
  return percorso;
}

Orari orariDi(const struct stat& st) {
  return {static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<long long>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool tubo(int estremi[2]) { return pipe2(estremi, O_CLOEXEC) == 0; }

// drumo is linked statically here, and a static C library cannot load the
// modules through which the user database reaches a directory service: the
// question goes to getent, which asks the database as any program would.
std::string casaUtente() {
  auto esito = Sistema::esegui({{"/usr/bin/getent", "passwd", std::to_string(getuid())}, "", {}, false, true, 5});
  if (esito.stato != 0) return "";
  // name:password:uid:gid:gecos:home:shell
  std::string_view riga = esito.uscita;
  riga = riga.substr(0, riga.find('\n'));
  for (int campo = 0; campo < 5; ++campo) {
    const size_t due = riga.find(':');
    if (due == std::string_view::npos) return "";
    riga.remove_prefix(due + 1);
  }
  return std::string(riga.substr(0, riga.find(':')));
}

}  // namespace Piattaforma
