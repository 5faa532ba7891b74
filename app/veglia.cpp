#include "app/veglia.h"

#include "core/sistema/file.h"
#include "core/sistema/testo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <utility>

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

// A worktree's files as git status sees them: its git folder, other
// repositories and the folders git ignores left out.
uint64_t improntaDi(const std::string& worktree, const std::set<std::string>& ignorate) {
  return Sistema::improntaAlbero(worktree, [&](const std::string& percorso) {
    return percorso.ends_with("/.git") || ignorate.count(percorso) || altroRepository(percorso);
  });
}

}  // namespace

Veglia::Veglia(double ogni, size_t massimoCartelle, double quotaConfronti, Mondo& mondo)
    : ogni_(ogni), massimo_(massimoCartelle), quota_(quotaConfronti), mondo_(mondo) {}

std::set<std::string> Veglia::ignorateDi(const std::string& worktree) {
  // Untracked paths that are ignored, a folder ignored whole as one entry
  // ending in a slash: those are the folders whose files git never reports.
  const auto e = mondo_.git(worktree, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"},
                            20, false, false);
  std::set<std::string> ignorate;
  if (!e.ok) return ignorate;
  for (auto& voce : Sistema::pezzi(e.out, '\0'))
    if (voce.size() > 1 && voce.back() == '/') ignorate.insert(worktree + "/" + voce.substr(0, voce.size() - 1));
  return ignorate;
}

bool Veglia::confronta(Confronto& c, const std::string& worktree, double ora) {
  const auto inizio = std::chrono::steady_clock::now();
  const uint64_t impronta = improntaDi(worktree, c.ignorate);
  const double durata = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
  size_t quanti = 0;
  for (const auto& [_, p] : progetti_) quanti += p.confronti.size();
  c.prossimo = ora + durata * double(quanti) / quota_;
  return std::exchange(c.impronta, impronta) != impronta;
}

bool Veglia::aggiungi(const std::string& dove, const Uso& uso) {
  if (!osservatore_.guarda(dove)) return false;
  usi_[dove].insert(uso);
  return true;
}

bool Veglia::ignorata(Progetto& p, const std::string& worktree, const std::string& cartella) {
  std::set<std::string>& note = p.ignorate[worktree];
  if (note.count(cartella)) return true;
  // 0 for a path the rules ignore, 1 for one they do not.
  if (!mondo_.git(worktree, {"check-ignore", "-q", "--", cartella + "/"}, 5, false, false).ok) return false;
  note.insert(cartella);
  return true;
}

int Veglia::aggiungiAlbero(const std::string& dove, const Uso& uso, size_t* contate,
                           const std::set<std::string>* saltate) {
  if (contate && *contate >= massimo_) return oltre;
  errno = 0;
  if (!osservatore_.guarda(dove)) return errno ? errno : EIO;
  if (usi_[dove].insert(uso).second && contate) ++*contate;
  for (const auto& sotto : sottocartelle(dove)) {
    if (altroRepository(sotto) || (saltate && saltate->count(sotto))) continue;
    const int e = aggiungiAlbero(sotto, uso, contate, saltate);
    // A subfolder removed since the listing: its parent's watch told of it.
    if (e != 0 && e != ENOENT && e != ENOTDIR) return e;
  }
  return 0;
}

void Veglia::ricade(Progetto& p, const std::string& radice, const std::string& worktree, int errore, double ora) {
  // The watches it holds are given back, for the other worktrees and for
  // the editors that share the user's watches.
  togliDove([&](const Uso& u) { return u.radice == radice && u.tipo == Tipo::file && u.worktree == worktree; });
  p.cartelle.erase(worktree);
  Confronto& c = p.confronti[worktree];
  // What git ignores there was asked at its first look.
  auto note = p.ignorate.find(worktree);
  c.ignorate = note != p.ignorate.end() ? std::move(note->second) : ignorateDi(worktree);
  p.ignorate.erase(worktree);
  confronta(c, worktree, ora);
  // What changed while its watches were being added is read by the next pass.
  p.accumulati.worktree.insert(worktree);
  p.ricadute.push_back({worktree, errore == oltre ? 0 : errore});
}

std::vector<Veglia::Ricaduta> Veglia::ricadute(const std::string& radice) {
  auto p = progetti_.find(radice);
  if (p == progetti_.end()) return {};
  return std::exchange(p->second.ricadute, {});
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

void Veglia::raccogli(double ora) {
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
      for (const auto& uso : usi) {
        auto p = progetti_.find(uso.radice);
        if (p == progetti_.end()) continue;
        if (uso.tipo == Tipo::rami) p->second.accumulati.tutto = true;
        if (uso.tipo == Tipo::file)
          if (auto n = p->second.cartelle.find(uso.worktree); n != p->second.cartelle.end() && n->second > 0) --n->second;
      }
      usi_.erase(dove);
      continue;
    }
    // A folder made inside a watched worktree is watched from now on, within
    // the worktree's limit like those of the first look.
    for (const auto& uso : usi) {
      if (uso.tipo != Tipo::file && uso.tipo != Tipo::riferimenti) continue;
      auto p = progetti_.find(uso.radice);
      if (p == progetti_.end()) continue;
      Progetto& progetto = p->second;
      for (const auto& sotto : sottocartelle(dove)) {
        if (uso.tipo == Tipo::file && progetto.confronti.count(uso.worktree)) break;
        if (osservatore_.guardata(sotto)) continue;
        if (uso.tipo == Tipo::file && (altroRepository(sotto) || ignorata(progetto, uso.worktree, sotto))) continue;
        const int e =
            aggiungiAlbero(sotto, uso, uso.tipo == Tipo::file ? &progetto.cartelle[uso.worktree] : nullptr);
        if (e == 0 || e == ENOENT || e == ENOTDIR) continue;
        if (uso.tipo == Tipo::file)
          ricade(progetto, uso.radice, uso.worktree, e, ora);
        else
          progetto.ramiAMano = true;
      }
    }
  }
}

DaRileggere Veglia::cambi(const std::string& radice, double ora) {
  raccogli(ora);
  Progetto& p = progetti_[radice];
  DaRileggere esito = p.accumulati;
  p.accumulati = DaRileggere::nulla();
  if (!p.seguito || ora >= p.prossimoControllo) esito.tutto = true;
  esito.worktree.insert(p.aMano.begin(), p.aMano.end());
  for (auto& [worktree, confronto] : p.confronti) {
    // The full check reads every worktree anyway: what git ignores is asked
    // again then, since the rules may have changed.
    if (esito.tutto) {
      confronto.ignorate = ignorateDi(worktree);
      confronta(confronto, worktree, ora);
    } else if (ora >= confronto.prossimo && confronta(confronto, worktree, ora)) {
      esito.worktree.insert(worktree);
    }
  }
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
  std::erase_if(p.confronti, [&](const auto& c) { return !nuovi.count(c.first); });
  std::erase_if(p.ignorate, [&](const auto& i) { return !nuovi.count(i.first); });
  // The folders each worktree still holds, counted again.
  p.cartelle.clear();
  for (const auto& [_, usi] : usi_)
    for (const auto& u : usi)
      if (u.radice == radice && u.tipo == Tipo::file) ++p.cartelle[u.worktree];

  // The main worktree's own git folder is the common one: its index, HEAD
  // and packed refs. What cannot be watched is read on every pass instead.
  // The worktrees folder appears with the first linked worktree, which the
  // common folder's own watch sees.
  p.ramiAMano = !aggiungi(gitComune, {radice, Tipo::rami, ""}) ||
                aggiungiAlbero(gitComune + "/refs", {radice, Tipo::riferimenti, ""}, nullptr) != 0;
  if (cartella(gitComune + "/worktrees") && !aggiungi(gitComune + "/worktrees", {radice, Tipo::elenco, ""}))
    p.ramiAMano = true;
  for (const auto& [percorso, git] : nuovi) {
    if (p.worktree.count(percorso) && p.worktree[percorso] == git && p.gitComune == gitComune) continue;
    p.aMano.erase(percorso);
    p.gitAMano.erase(percorso);
    p.confronti.erase(percorso);
    // A git folder without its logs yet is watched through the folder itself.
    const bool logs = !cartella(git + "/logs") || aggiungi(git + "/logs", {radice, Tipo::git, percorso});
    if (!aggiungi(git, {radice, Tipo::git, percorso}) || !logs) {
      p.gitAMano.insert(percorso);
      p.aMano.insert(percorso);
    }
    // What git ignores is not watched: a `node_modules` of thousands of
    // folders would take the worktree past its limit for nothing.
    p.ignorate[percorso] = ignorateDi(percorso);
    const int e =
        aggiungiAlbero(percorso, {radice, Tipo::file, percorso}, &p.cartelle[percorso], &p.ignorate[percorso]);
    // A worktree whose folder is not there is asked of git, which says so.
    if (e == ENOENT || e == ENOTDIR)
      p.aMano.insert(percorso);
    else if (e != 0)
      ricade(p, radice, percorso, e, ora);
  }
  p.gitComune = gitComune;
  p.worktree = std::move(nuovi);
}

void Veglia::lascia(const std::string& radice) {
  togliDove([&](const Uso& u) { return u.radice == radice; });
  progetti_.erase(radice);
}
