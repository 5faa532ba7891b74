#include "core/sistema/file.h"

#include "core/sistema/testo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Sistema {

std::optional<FileLetto> leggiFileConIdentita(const std::string& percorso) {
  Descrittore fd(open(percorso.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  auto identita = Piattaforma::identita(fd.fd());
  if (!identita || !identita->regolare) return std::nullopt;
  FileLetto letto{"", *identita};
  if (identita->dimensione > 0) letto.testo.reserve(size_t(identita->dimensione));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd.fd(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    letto.testo.append(buf, size_t(n));
  }
  return letto;
}

std::optional<std::string> leggiFile(const std::string& percorso) {
  auto letto = leggiFileConIdentita(percorso);
  if (!letto) return std::nullopt;
  return std::move(letto->testo);
}

std::string cartellaDi(const std::string& percorso) {
  auto barra = percorso.find_last_of('/');
  if (barra == std::string::npos) return "";
  if (barra == 0) return "/";
  return percorso.substr(0, barra);
}

bool cartellaEsiste(const std::string& percorso) {
  struct stat st;
  return stat(percorso.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string cartellaGit(const std::string& cartella) {
  const std::string punto = cartella + "/.git";
  struct stat st;
  if (stat(punto.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return punto;
  // A linked worktree: the file names its git folder.
  const auto testo = leggiFile(punto);
  constexpr std::string_view prefisso = "gitdir: ";
  if (!testo || !testo->starts_with(prefisso)) return "";
  const std::string dir(senzaSpazi(std::string_view(*testo).substr(prefisso.size())));
  if (dir.empty()) return "";
  return dir[0] == '/' ? dir : cartella + "/" + dir;
}

bool creaCartelle(const std::string& percorso) {
  if (percorso.empty()) return true;
  struct stat st;
  if (stat(percorso.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string padre = cartellaDi(percorso);
  if (!padre.empty() && padre != percorso && !creaCartelle(padre)) return false;
  if (mkdir(percorso.c_str(), 0755) == 0) return true;
  return errno == EEXIST && stat(percorso.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool scriviAtomico(const std::string& percorso, std::string_view contenuto, unsigned modo) {
  std::string cartella = cartellaDi(percorso);
  std::string nome = percorso.substr(cartella.empty() ? 0 : cartella.size() + (cartella == "/" ? 0 : 1));
  std::string modello = (cartella.empty() ? std::string() : (cartella == "/" ? "/" : cartella + "/")) +
                        "." + nome + ".tmp-XXXXXX";
  std::vector<char> buf(modello.begin(), modello.end());
  buf.push_back('\0');
  // mkstemp makes a unique name, so two writers never share a temporary file.
  int fd = mkstemp(buf.data());
  if (fd < 0) return false;
  std::string temporaneo = buf.data();
  // mkstemp creates 0600; the shared files are readable by others, less the umask.
  mode_t maschera = umask(0);
  umask(maschera);
  fchmod(fd, mode_t(modo) & ~maschera);

  Descrittore aperto(fd);
  bool ok = scriviTutto(aperto.fd(), contenuto);
  if (ok && fsync(aperto.fd()) != 0) ok = false;
  if (!aperto.chiudi()) ok = false;
  if (ok && rename(temporaneo.c_str(), percorso.c_str()) != 0) ok = false;
  if (!ok) unlink(temporaneo.c_str());
  return ok;
}

bool cancella(const std::string& percorso) { return unlink(percorso.c_str()) == 0; }

Blocco::Blocco(const std::string& percorsoLock, Attesa attesa)
    : fd_(open(percorsoLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  if (!fd_) return;
  const int modo = attesa == Attesa::mai ? LOCK_EX | LOCK_NB : LOCK_EX;
  while (flock(fd_.fd(), modo) != 0) {
    if (errno != EINTR) {
      occupato_ = errno == EWOULDBLOCK;
      fd_.chiudi();
      return;
    }
  }
}

bool Blocco::scrivi(std::string_view contenuto) {
  return fd_ && ftruncate(fd_.fd(), 0) == 0 && lseek(fd_.fd(), 0, SEEK_SET) == 0 && scriviTutto(fd_.fd(), contenuto);
}

Blocco::~Blocco() {
  if (fd_) flock(fd_.fd(), LOCK_UN);
}

}  // namespace Sistema
