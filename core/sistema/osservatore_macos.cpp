#include "core/sistema/osservatore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <optional>

namespace Sistema {

// A stand-in until the file-system events API is wired in: each folder's
// listing, with every entry's size and times, compared on each call.
struct Osservatore::Stato {
  std::map<std::string, std::string> impronte;
};

namespace {

std::optional<std::string> improntaDi(const std::string& cartella) {
  DIR* d = opendir(cartella.c_str());
  if (!d) return std::nullopt;
  std::map<std::string, std::string> voci;
  while (dirent* e = readdir(d)) {
    std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    struct stat st;
    if (lstat((cartella + "/" + nome).c_str(), &st) != 0) continue;
    voci[nome] = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                 std::to_string(st.st_mtimespec.tv_sec) + "." + std::to_string(st.st_mtimespec.tv_nsec) + ":" +
                 std::to_string(st.st_ctimespec.tv_sec) + "." + std::to_string(st.st_ctimespec.tv_nsec);
  }
  closedir(d);
  std::string impronta;
  for (const auto& [nome, v] : voci) impronta += nome + "\n" + v + "\n";
  return impronta;
}

}  // namespace

Osservatore::Osservatore() : stato_(std::make_unique<Stato>()) {}
Osservatore::~Osservatore() = default;

int Osservatore::descrittore() const { return -1; }

bool Osservatore::guarda(const std::string& cartella) {
  if (stato_->impronte.count(cartella)) return true;
  auto impronta = improntaDi(cartella);
  if (!impronta) return false;
  stato_->impronte[cartella] = *impronta;
  return true;
}

void Osservatore::smetti(const std::string& cartella) { stato_->impronte.erase(cartella); }

bool Osservatore::guardata(const std::string& cartella) const { return stato_->impronte.count(cartella) > 0; }

size_t Osservatore::quante() const { return stato_->impronte.size(); }

Osservatore::Cambi Osservatore::cambi() {
  Cambi esito;
  for (auto it = stato_->impronte.begin(); it != stato_->impronte.end();) {
    auto ora = improntaDi(it->first);
    if (!ora) {
      esito.cartelle.insert(it->first);
      it = stato_->impronte.erase(it);
      continue;
    }
    if (*ora != it->second) {
      esito.cartelle.insert(it->first);
      it->second = *ora;
    }
    ++it;
  }
  return esito;
}

}  // namespace Sistema
