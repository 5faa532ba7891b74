// What the application watches of each project, so that a pass when nothing
// happened asks git nothing: each worktree's files, its index, HEAD and HEAD
// log, the repository's branches and its list of worktrees.
#pragma once

#include "core/mondo.h"
#include "core/sistema/osservatore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

/// What a pass has to ask git again for one project.
struct DaRileggere {
  /// Everything: the first look, events the system lost, or the periodic
  /// check that catches whatever the watches missed.
  bool tutto = true;
  /// The list of worktrees and their heads (one was added, removed, or
  /// moved to another commit or branch).
  bool elenco = false;
  /// The branches moved: each branch's files, what is merged, the predictions.
  bool rami = false;
  /// Worktrees whose files or index changed, and those that could not be
  /// watched whole and are looked at on every pass.
  std::set<std::string> worktree;
  bool niente() const { return !tutto && !elenco && !rami && worktree.empty(); }
  /// Nothing to read again.
  static DaRileggere nulla() {
    DaRileggere d;
    d.tutto = false;
    return d;
  }
};

class Veglia {
public:
  /// `ogni`: seconds between two full checks of a project; `massimoCartelle`:
  /// folders watched in one worktree at most, those made later included;
  /// past it, the worktree's listing is compared instead. A large tree's
  /// listing takes a while to read (some 0.2 s for 50,000 files): the
  /// folders git ignores are left out of it (asked of git through `mondo`
  /// when the worktree goes over to its listing and at each full check),
  /// and the listings together take at most `quotaConfronti` of one core,
  /// each read again only once that share of the time since its last
  /// reading allows (infinity: on every pass).
  explicit Veglia(double ogni = 300, size_t massimoCartelle = 4096, double quotaConfronti = 0.01,
                  Mondo& mondo = mondoReale());

  /// What changed in the project since its last pass. The answer counts as
  /// taken: the next call reports only what happens after this one.
  DaRileggere cambi(const std::string& radice, double ora);

  /// After a pass has read the project: watch its common git folder and its
  /// worktrees (path and own git folder), leaving out those no longer there.
  /// `completo` says the pass read everything, so the next full check is due
  /// `ogni` seconds from `ora`.
  void segui(const std::string& radice, const std::string& gitComune,
             const std::vector<std::pair<std::string, std::string>>& worktree, bool completo, double ora);

  /// Stops watching a project no longer watched.
  void lascia(const std::string& radice);

  /// A worktree whose folders are no longer watched: past the limit of
  /// folders (`errore` 0), or because the system refused a watch (its
  /// errno). Its watches are given back, and from then on its folders'
  /// listing is compared on every pass, without git: a change there is
  /// still reported, by the next pass.
  struct Ricaduta {
    std::string worktree;
    int errore = 0;
    bool operator==(const Ricaduta&) const = default;
  };
  /// The project's worktrees that went over to the listings since the last
  /// call, each once.
  std::vector<Ricaduta> ricadute(const std::string& radice);

  size_t cartelleGuardate() const { return osservatore_.quante(); }
  /// Readable when a watched folder changed (see Sistema::Osservatore).
  int descrittore() const { return osservatore_.descrittore(); }

private:
  // `rami` is the common git folder itself, `riferimenti` the tree of the
  // refs under refs/ (branches, and the remote-tracking ones a fetch moves),
  // which grows a folder for each prefix.
  enum class Tipo { file, git, rami, riferimenti, elenco };
  struct Uso {
    std::string radice;
    Tipo tipo;
    std::string worktree;
    bool operator<(const Uso& o) const {
      return std::tie(radice, tipo, worktree) < std::tie(o.radice, o.tipo, o.worktree);
    }
  };
  struct Confronto {
    uint64_t impronta = 0;  // `Sistema::improntaAlbero`
    double prossimo = 0;    // when it is read again, at the earliest
    /// The folders git ignores there, left out of the listing.
    std::set<std::string> ignorate;
  };
  struct Progetto {
    std::string gitComune;
    std::map<std::string, std::string> worktree;  // path -> own git folder
    /// Asked of git on every pass: their own git folder could not be watched.
    std::set<std::string> aMano;
    /// Worktrees whose folders are not watched, by their listing last seen.
    std::map<std::string, Confronto> confronti;
    /// The folders of each worktree watched now, against the limit.
    std::map<std::string, size_t> cartelle;
    /// The folders of each watched worktree that git ignores: never watched,
    /// since git reports nothing of them (a `node_modules`, a `build/`).
    std::map<std::string, std::set<std::string>> ignorate;
    std::vector<Ricaduta> ricadute;
    /// Worktrees whose own git folder could not be watched: the list of
    /// worktrees is read on every pass while there is any.
    std::set<std::string> gitAMano;
    /// The branches too: the common git folder or its refs could not be watched.
    bool ramiAMano = false;
    double prossimoControllo = 0;
    bool seguito = false;
    DaRileggere accumulati = DaRileggere::nulla();
  };

  void raccogli(double ora);
  /// Reads the worktree's listing now; true when it changed. The next
  /// reading waits for the share of a core the listings may take.
  bool confronta(Confronto& c, const std::string& worktree, double ora);
  /// The folders git ignores in the worktree, by their paths.
  std::set<std::string> ignorateDi(const std::string& worktree);
  /// Whether git ignores a folder made in the worktree since the first look,
  /// remembered in `ignorate` so that it is asked once.
  bool ignorata(Progetto& p, const std::string& worktree, const std::string& cartella);
  /// False when the folder cannot be watched.
  bool aggiungi(const std::string& cartella, const Uso& uso);
  /// Watches the folder and its subfolders but `.git`, other repositories
  /// and those in `saltate`, counting in `contate` (when given) against the
  /// limit. 0
  /// when done, `oltre` past the limit, else the errno of the watch that
  /// failed: a subfolder gone meanwhile is no failure, the folder itself
  /// gone is (ENOENT).
  int aggiungiAlbero(const std::string& cartella, const Uso& uso, size_t* contate,
                     const std::set<std::string>* saltate = nullptr);
  static constexpr int oltre = -1;
  /// The worktree's folders go over from watches to listings.
  void ricade(Progetto& p, const std::string& radice, const std::string& worktree, int errore, double ora);
  void togliDove(const std::function<bool(const Uso&)>& quale);

  double ogni_;
  size_t massimo_;
  double quota_;
  Mondo& mondo_;
  Sistema::Osservatore osservatore_;
  std::map<std::string, std::set<Uso>> usi_;  // folder -> who watches it
  std::map<std::string, Progetto> progetti_;
};
