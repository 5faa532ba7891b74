#include "core/sistema/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Sistema {

std::optional<FileLetto> leggiFileConIdentita(const std::string& percorso) {
  int fd = open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto identita = Piattaforma::identita(fd);
  if (!identita || !identita->regolare) {
    close(fd);
    return std::nullopt;
  }
  FileLetto letto{"", *identita};
  if (identita->dimensione > 0) letto.testo.reserve(size_t(identita->dimensione));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    letto.testo.append(buf, size_t(n));
  }
  close(fd);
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

  bool ok = true;
  size_t scritto = 0;
  while (ok && scritto < contenuto.size()) {
    ssize_t n = write(fd, contenuto.data() + scritto, contenuto.size() - scritto);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      scritto += size_t(n);
    }
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporaneo.c_str(), percorso.c_str()) != 0) ok = false;
  if (!ok) unlink(temporaneo.c_str());
  return ok;
}

bool cancella(const std::string& percorso) { return unlink(percorso.c_str()) == 0; }

Blocco::Blocco(const std::string& percorsoLock, Attesa attesa) {
  fd_ = open(percorsoLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  const int modo = attesa == Attesa::mai ? LOCK_EX | LOCK_NB : LOCK_EX;
  while (flock(fd_, modo) != 0) {
    if (errno != EINTR) {
      occupato_ = errno == EWOULDBLOCK;
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

bool Blocco::scrivi(std::string_view contenuto) {
  if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
  size_t scritto = 0;
  while (scritto < contenuto.size()) {
    ssize_t n = pwrite(fd_, contenuto.data() + scritto, contenuto.size() - scritto, off_t(scritto));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    scritto += size_t(n);
  }
  return true;
}

Blocco::~Blocco() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

}  // namespace Sistema
