#include "core/sistema/file.h"

#include "core/sistema/orari.h"
#include "core/sistema/tempo.h"
#include "core/sistema/testo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace Sistema {

namespace {

// The temporary files' names end in six letters or digits, as mkstemp's do.
constexpr std::string_view alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t lettereCasuali = 6;

// A leftover younger than this may belong to a writer still at work.
constexpr double etaAvanzo = 3600;

std::string suffissoCasuale() {
  thread_local std::mt19937_64 generatore = [] {
    uint64_t seme = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (uint64_t(getpid()) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(&seme));
    try {
      seme ^= std::random_device{}();
    } catch (...) {
      // The clock, the process and the thread still make the seed differ.
    }
    return std::mt19937_64(seme);
  }();
  std::string r(lettereCasuali, 'A');
  for (char& c : r) c = alfabeto[generatore() % alfabeto.size()];
  return r;
}

// A writer killed between writing aside and renaming leaves its temporary
// file for ever: the next writer of the same file removes the regular files
// named as the writer names them ("." + name + ".tmp-" + six letters or
// digits) that are older than an hour.
void togliAvanzi(const std::string& cartella, const std::string& inizio) {
  DIR* elenco = opendir(cartella.empty() ? "." : cartella.c_str());
  if (!elenco) return;
  const double limite = adesso() - etaAvanzo;
  while (const dirent* voce = readdir(elenco)) {
    const std::string_view nome = voce->d_name;
    if (nome.size() != inizio.size() + lettereCasuali || !nome.starts_with(inizio) ||
        nome.substr(inizio.size()).find_first_not_of(alfabeto) != std::string_view::npos)
      continue;
    struct stat st;
    if (fstatat(dirfd(elenco), voce->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (double(st.st_mtime) < limite) unlinkat(dirfd(elenco), voce->d_name, 0);
  }
  closedir(elenco);
}

}  // namespace

Descrittore apriFileRegolare(const std::string& percorso, Piattaforma::IdentitaFile* identita) {
  Descrittore fd(open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fd;
  const auto aperto = Piattaforma::identita(fd.fd());
  if (!aperto || !aperto->regolare) return {};
  // Reads of a regular file then behave as usual.
  if (fcntl(fd.fd(), F_SETFL, 0) != 0) return {};
  if (identita) *identita = *aperto;
  return fd;
}

std::optional<FileLetto> leggiFileConIdentita(const std::string& percorso) {
  FileLetto letto;
  const Descrittore fd = apriFileRegolare(percorso, &letto.identita);
  if (!fd) return std::nullopt;
  if (letto.identita.dimensione > 0) letto.testo.reserve(size_t(letto.identita.dimensione));
  if (!leggiTutto(fd.fd(), letto.testo)) return std::nullopt;
  return letto;
}

Lettura leggiSeCe(const std::string& percorso) {
  Lettura r;
  Descrittore fd(open(percorso.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    r.errore = errno;
    // Only "no such file" is a missing file: a path through something that
    // is no folder names no file either.
    r.esito = r.errore == ENOENT || r.errore == ENOTDIR ? Lettura::Esito::assente : Lettura::Esito::illeggibile;
    return r;
  }
  r.esito = Lettura::Esito::illeggibile;
  const auto aperto = Piattaforma::identita(fd.fd());
  if (!aperto) {
    r.errore = errno;
    return r;
  }
  if (!aperto->regolare) {
    r.errore = cartellaEsiste(percorso) ? EISDIR : EINVAL;
    return r;
  }
  if (fcntl(fd.fd(), F_SETFL, 0) != 0 || !leggiTutto(fd.fd(), r.testo)) {
    r.errore = errno;
    r.testo.clear();
    return r;
  }
  r.esito = Lettura::Esito::letto;
  return r;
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

std::string inizioTemporaneo(std::string_view nome) { return "." + std::string(nome) + ".tmp-"; }

bool scriviAtomico(const std::string& percorso, std::string_view contenuto, unsigned modo, bool sincronizza) {
  const std::string cartella = cartellaDi(percorso);
  const std::string nome = percorso.substr(cartella.empty() ? 0 : cartella.size() + (cartella == "/" ? 0 : 1));
  const std::string inizio = inizioTemporaneo(nome);
  const std::string prefisso = (cartella.empty() ? std::string() : (cartella == "/" ? "/" : cartella + "/")) + inizio;
  togliAvanzi(cartella, inizio);

  // A name no other writer holds, created with the file's mode: the kernel
  // takes the umask away for this file alone, while changing the umask would
  // change it for every thread of the process.
  Descrittore fd;
  std::string temporaneo;
  for (int prova = 0; prova < 100 && !fd; ++prova) {
    temporaneo = prefisso + suffissoCasuale();
    fd = Descrittore(open(temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(modo)));
    if (!fd && errno != EEXIST) return false;
  }
  if (!fd) return false;

  int errore = 0;
  auto riuscito = [&](bool passo) {
    if (!passo && errore == 0) errore = errno ? errno : EIO;
    return errore == 0;
  };
  if (riuscito(scriviTutto(fd.fd(), contenuto)) && sincronizza) riuscito(fsync(fd.fd()) == 0);
  riuscito(fd.chiudi());
  if (errore == 0 && riuscito(rename(temporaneo.c_str(), percorso.c_str()) == 0)) {
    // The rename lives in the folder: until the folder reaches the disk, a
    // power loss can bring the old file back. A folder that cannot be synced
    // (some file systems refuse) leaves the file written all the same.
    if (sincronizza) {
      Descrittore dir(open(cartella.empty() ? "." : cartella.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir) fsync(dir.fd());
    }
    return true;
  }
  unlink(temporaneo.c_str());
  errno = errore;
  return false;
}

bool cancella(const std::string& percorso) { return unlink(percorso.c_str()) == 0; }

// Opened without waiting, so a FIFO at the lock's path cannot hold the caller.
Blocco::Blocco(const std::string& percorsoLock, Attesa attesa)
    : fd_(open(percorsoLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644)) {
  if (!fd_) {
    errore_ = errno;
    return;
  }
  const int modo = attesa == Attesa::mai ? LOCK_EX | LOCK_NB : LOCK_EX;
  while (flock(fd_.fd(), modo) != 0) {
    if (errno != EINTR) {
      errore_ = errno;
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

namespace {

// FNV-1a, 64 bits: enough to tell two listings apart, and no copy of the
// listing is kept.
void mescola(uint64_t& h, const void* dati, size_t n) {
  const auto* b = static_cast<const unsigned char*>(dati);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
}

void improntaDi(const std::string& cartella, const std::function<bool(const std::string&)>& salta, uint64_t& h) {
  DIR* d = opendir(cartella.c_str());
  if (!d) {
    mescola(h, "?", 1);
    return;
  }
  std::vector<std::string> nomi;
  while (dirent* e = readdir(d)) {
    const std::string_view nome = e->d_name;
    if (nome != "." && nome != "..") nomi.emplace_back(nome);
  }
  closedir(d);
  // The order of a listing is the file system's: sorted, the same tree
  // gives the same fingerprint.
  std::sort(nomi.begin(), nomi.end());
  for (const auto& nome : nomi) {
    const std::string percorso = cartella + "/" + nome;
    struct stat st;
    const bool letto = lstat(percorso.c_str(), &st) == 0;
    if (letto && S_ISDIR(st.st_mode) && salta(percorso)) continue;
    mescola(h, nome.data(), nome.size() + 1);
    if (!letto) continue;
    const Piattaforma::Orari orari = Piattaforma::orariDi(st);
    const uint64_t campi[] = {uint64_t(st.st_ino), uint64_t(st.st_mode), uint64_t(st.st_size),
                              uint64_t(orari.modificato), uint64_t(orari.cambiato)};
    mescola(h, campi, sizeof campi);
    if (S_ISDIR(st.st_mode)) {
      improntaDi(percorso, salta, h);
      mescola(h, "/", 1);
    }
  }
}

}  // namespace

uint64_t improntaAlbero(const std::string& cartella, const std::function<bool(const std::string&)>& salta) {
  uint64_t h = 14695981039346656037ull;
  improntaDi(cartella, salta, h);
  return h;
}

}  // namespace Sistema
