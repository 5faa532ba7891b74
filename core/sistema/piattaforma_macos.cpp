#include "core/sistema/piattaforma.h"

#include "core/sistema/orari.h"

#include <fcntl.h>
#include <pwd.h>
#include <mach-o/dyld.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Piattaforma {

std::string eseguibile() {
  uint32_t misura = 0;
  _NSGetExecutablePath(nullptr, &misura);
  std::vector<char> percorso(misura + 1);
  if (_NSGetExecutablePath(percorso.data(), &misura) != 0) return "";
  char risolto[PATH_MAX];
  if (!realpath(percorso.data(), risolto)) return "";
  return risolto;
}

Orari orariDi(const struct stat& st) {
  return {static_cast<long long>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec,
          static_cast<long long>(st.st_ctimespec.tv_sec) * 1000000000 + st.st_ctimespec.tv_nsec};
}

// There is no pipe2 here: the flags follow at once, leaving a short window in
// which a child spawned by another thread could inherit the pipe.
bool tubo(int estremi[2]) {
  if (pipe(estremi) != 0) return false;
  for (int i = 0; i < 2; ++i) fcntl(estremi[i], F_SETFD, FD_CLOEXEC);
  return true;
}

std::string casaUtente() {
  long misura = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(misura > 0 ? size_t(misura) : 16384);
  passwd pw;
  passwd* trovato = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &trovato) == 0 && trovato && trovato->pw_dir)
    return trovato->pw_dir;
  return "";
}

}  // namespace Piattaforma
