#include "app/veglia.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

bool cartella(const std::string& percorso) {
  struct stat st;
  return lstat(percorso.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> sottocartelle(const std::string& dove) {
  std::vector<std::string> elenco;
  DIR* d = opendir(dove.c_str());
  if (!d) return elenco;
  while (dirent* e = readdir(d)) {
    const std::string nome = e->d_name;
    if (nome == "." || nome == ".." || nome == ".git") continue;
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    const std::string percorso = dove + "/" + nome;
    if (e->d_type == DT_UNKNOWN && !cartella(percorso)) continue;
    elenco.push_back(percorso);
  }
  closedir(d);
  return elenco;
}

// A folder holding its own .git is another repository or another worktree:
// its changes are not this worktree's.
bool altroRepository(const std::string& percorso) {
  struct stat st;
  return lstat((percorso + "/.git").c_str(), &st) == 0;
}

}  // namespace

Veglia::Veglia(double ogni, size_t massimoCartelle) : ogni_(ogni), massimo_(massimoCartelle) {}

bool Veglia::aggiungi(const std::string& dove, const Uso& uso) {
  if (!osservatore_.guarda(dove)) return false;
  usi_[dove].insert(uso);
  return true;
}

bool Veglia::aggiungiAlbero(const std::string& dove, const Uso& uso, size_t& contate) {
  // The cap is a worktree's: the refs are watched whole, as far as the system lets.
  if (uso.tipo == Tipo::file && ++contate > massimo_) return false;
  if (!osservatore_.guarda(dove)) return false;
  usi_[dove].insert(uso);
  for (const auto& sotto : sottocartelle(dove)) {
    if (altroRepository(sotto)) continue;
    if (!aggiungiAlbero(sotto, uso, contate)) return false;
  }
  return true;
}

void Veglia::togliDove(const std::function<bool(const Uso&)>& quale) {
  for (auto it = usi_.begin(); it != usi_.end();) {
    std::erase_if(it->second, quale);
    if (it->second.empty()) {
      osservatore_.smetti(it->first);
      it = usi_.erase(it);
    } else {
      ++it;
    }
  }
}

void Veglia::raccogli() {
  auto cambi = osservatore_.cambi();
  if (cambi.persi)
    for (auto& [_, p] : progetti_) p.accumulati.tutto = true;
  for (const auto& dove : cambi.cartelle) {
    auto u = usi_.find(dove);
    if (u == usi_.end()) continue;
    const std::set<Uso> usi = u->second;
    for (const auto& uso : usi) {
      auto p = progetti_.find(uso.radice);
      if (p == progetti_.end()) continue;
      DaRileggere& a = p->second.accumulati;
      switch (uso.tipo) {
        case Tipo::file: a.worktree.insert(uso.worktree); break;
        case Tipo::git:
          a.worktree.insert(uso.worktree);
          a.elenco = true;
          break;
        case Tipo::rami:
        case Tipo::riferimenti: a.rami = true; break;
        case Tipo::elenco: a.elenco = true; break;
      }
    }
    if (!osservatore_.guardata(dove)) {
      // Removed or moved away: watched again if it is back, else forgotten.
      // A worktree's git folder goes with the worktree, a folder of branches
      // with its last branch, both already told above; the common git folder
      // going is a change nobody can read from the events.
      if (osservatore_.guarda(dove)) continue;
      for (const auto& uso : usi)
        if (uso.tipo == Tipo::rami)
          if (auto p = progetti_.find(uso.radice); p != progetti_.end()) p->second.accumulati.tutto = true;
      usi_.erase(dove);
      continue;
    }
    // A folder made inside a watched worktree is watched from now on.
    for (const auto& uso : usi) {
      if (uso.tipo != Tipo::file && uso.tipo != Tipo::riferimenti) continue;
      for (const auto& sotto : sottocartelle(dove)) {
        if (osservatore_.guardata(sotto) || (uso.tipo == Tipo::file && altroRepository(sotto))) continue;
        size_t contate = 0;
        if (!aggiungiAlbero(sotto, uso, contate) && uso.tipo == Tipo::file)
          if (auto p = progetti_.find(uso.radice); p != progetti_.end()) p->second.aMano.insert(uso.worktree);
      }
    }
  }
}

DaRileggere Veglia::cambi(const std::string& radice, double ora) {
  raccogli();
  Progetto& p = progetti_[radice];
  DaRileggere esito = p.accumulati;
  p.accumulati = DaRileggere::nulla();
  if (!p.seguito || ora >= p.prossimoControllo) esito.tutto = true;
  esito.worktree.insert(p.aMano.begin(), p.aMano.end());
  esito.elenco = esito.elenco || !p.gitAMano.empty() || p.ramiAMano;
  esito.rami = esito.rami || p.ramiAMano;
  return esito;
}

void Veglia::segui(const std::string& radice, const std::string& gitComune,
                   const std::vector<std::pair<std::string, std::string>>& worktree, bool completo, double ora) {
  Progetto& p = progetti_[radice];
  if (completo) p.prossimoControllo = ora + ogni_;
  std::map<std::string, std::string> nuovi(worktree.begin(), worktree.end());
  const bool stessi = p.seguito && p.gitComune == gitComune && p.worktree == nuovi;
  p.seguito = true;
  if (stessi) return;

  // Whatever the project watched before and is gone now.
  togliDove([&](const Uso& u) {
    if (u.radice != radice) return false;
    if (p.gitComune != gitComune) return true;
    if (u.worktree.empty()) return false;
    auto w = nuovi.find(u.worktree);
    return w == nuovi.end() || p.worktree[u.worktree] != w->second;
  });
  for (auto* aMano : {&p.aMano, &p.gitAMano})
    for (auto it = aMano->begin(); it != aMano->end();) it = nuovi.count(*it) ? std::next(it) : aMano->erase(it);

  // The main worktree's own git folder is the common one: its index, HEAD
  // and packed refs. What cannot be watched is read on every pass instead.
  // The worktrees folder appears with the first linked worktree, which the
  // common folder's own watch sees.
  size_t contate = 0;
  p.ramiAMano = !aggiungi(gitComune, {radice, Tipo::rami, ""}) ||
                !aggiungiAlbero(gitComune + "/refs", {radice, Tipo::riferimenti, ""}, contate);
  if (cartella(gitComune + "/worktrees") && !aggiungi(gitComune + "/worktrees", {radice, Tipo::elenco, ""}))
    p.ramiAMano = true;
  for (const auto& [percorso, git] : nuovi) {
    if (p.worktree.count(percorso) && p.worktree[percorso] == git && p.gitComune == gitComune) continue;
    p.aMano.erase(percorso);
    p.gitAMano.erase(percorso);
    // A git folder without its logs yet is watched through the folder itself.
    const bool logs = !cartella(git + "/logs") || aggiungi(git + "/logs", {radice, Tipo::git, percorso});
    if (!aggiungi(git, {radice, Tipo::git, percorso}) || !logs) {
      p.gitAMano.insert(percorso);
      p.aMano.insert(percorso);
    }
    size_t n = 0;
    if (!aggiungiAlbero(percorso, {radice, Tipo::file, percorso}, n)) p.aMano.insert(percorso);
  }
  p.gitComune = gitComune;
  p.worktree = std::move(nuovi);
}

void Veglia::lascia(const std::string& radice) {
  togliDove([&](const Uso& u) { return u.radice == radice; });
  progetti_.erase(radice);
}
