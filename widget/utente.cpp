// The user database lookup behind `casaVera`.
#include "widget/utente.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

std::optional<std::string> casaDalDatabase() {
  long suggerita = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(suggerita > 0 ? size_t(suggerita) : 16384);
  passwd voce{};
  passwd* trovata = nullptr;
  for (;;) {
    int errore = getpwuid_r(getuid(), &voce, buf.data(), buf.size(), &trovata);
    if (errore == ERANGE && buf.size() < (size_t(1) << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (errore == EINTR) continue;
    if (errore || !trovata || !trovata->pw_dir) return std::nullopt;
    return std::string(trovata->pw_dir);
  }
}
