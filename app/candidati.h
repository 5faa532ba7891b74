// The merge queue verified side by side: up to N queued branches, each
// merged on top of the ones before it into a candidate of its own, every
// candidate verified at once in its own worktree, and the collection moved
// only to a verified candidate whose predecessors all passed, by
// compare-and-swap on its ref. Also what a person is shown of the
// verifications while they run.
#pragma once

#include "app/decisioni.h"
#include "app/unione.h"
#include "core/json.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Candidati {

class Tabellone;

/// What a run needs from the application around it.
struct Contesto {
  std::string radice, tronco, nome;
  /// The verification command (never empty here) and its time limit.
  std::string verifica;
  double limite = 600;
  /// How many candidates are verified at once.
  size_t quanti = 1;
  /// The queue the pass decided on: the heads of declarations that name none.
  std::vector<Decisioni::DaUnire> daUnire;
  /// Branch -> its files, as the pass saw them: who a conflict is with.
  std::vector<std::pair<std::string, std::vector<std::string>>> fileDeiRami;
  /// DrumoApp is stopping: every verification stops, nothing lands.
  std::function<bool()> fermati;
  /// The trunk's and the collection's tips when the trunk has moved and is
  /// to come in now; nothing otherwise.
  std::function<std::optional<std::pair<std::string, std::string>>()> troncoDaPortare;
  /// Brings the trunk in, as a run one at a time does.
  std::function<void(const std::string& puntaTronco, const std::string& puntaRaccolta)> portaTronco;
  /// One branch's outcome, recorded, written in the journal and said as a
  /// run one at a time does.
  std::function<void(const Decisioni::DaUnire&, const Unione::Esito&, double ora)> esito;
  /// A fault of ours or of git, said once.
  std::function<void(const std::string& chiave, const std::string& testo)> diUnaVolta;
  /// Where the verifications show, the trunk's too.
  Tabellone* tabellone = nullptr;
  /// Git, the verifications and the clock.
  Mondo* mondo = &mondoReale();
};

/// Runs the queue until nothing is left to verify or DrumoApp stops; the
/// candidates' worktrees are gone when it returns.
void corri(const Contesto& contesto);

/// verifiche/<hash>.json in the data folder: the verifications running and
/// the last ones ended, for `DrumoApp apri` and the panel.
std::string file(const std::string& progetto);

/// What the file holds: {"inCorso": [...], "finite": [...]}, each
/// verification with "numero", "ramo", "rami" (the branches it verifies
/// together, in queue order), "inizio", and "uscita" (its last lines), the
/// ended ones with "fine" and "esito" too ("riuscita", "fallita",
/// "fermata"). Empty lists when there is no file.
Json leggi(const std::string& progetto);

/// Keeps the file: each verification as it starts, its output while it runs
/// (written at most once a second), its end. One per run.
class Tabellone {
public:
  explicit Tabellone(std::string progetto);
  /// Starts showing a verification; its number.
  int avvia(const std::string& ramo, const std::vector<std::string>& rami, double inizio);
  /// Its output so far.
  void uscita(int numero, const std::string& uscita, double ora);
  /// Its end: "riuscita", "fallita" or "fermata".
  void finisci(int numero, const std::string& esito, const std::string& uscita, double ora);

private:
  void scrivi(double ora);
  std::string progetto_;
  Json inCorso_ = Json::array();
  Json finite_ = Json::array();
  int prossimo_ = 1;
  double scritto_ = 0;
  bool sporco_ = false;  // output not written yet
};

/// The lines a person reads of the verifications (for `DrumoApp apri`):
/// each running one with its branches, since when and its last lines, then,
/// with `conFinite`, the ended ones, newest first.
std::vector<std::string> righe(const Json& verifiche, double ora, bool conFinite);

}  // namespace Candidati
