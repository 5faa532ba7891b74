// A world of the test's own for the code that takes a `Mondo`: real git and
// real children unless the test says otherwise, clocks the test moves, and
// git calls or children that hang until the test lets them go. It is how a
// test makes the interleavings that real git and real time cannot be made to
// show: a branch deleted as it merges, a fetch that never answers, a
// verification that never ends, a wall clock stepped back.
#pragma once

#include "core/mondo.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Supporto {

class MondoFinto final : public Mondo {
public:
  struct Chiamata {
    std::string cartella;
    std::vector<std::string> argomenti;
    double limite = 0;
  };
  /// What a rule does with a call: nothing returns it to real git.
  using Regola = std::function<std::optional<Git::Esito>(const Chiamata&)>;

  /// Before a git call whose arguments begin with `parole`, `fai` runs (it
  /// may change the repository: that is the interleaving); git then runs,
  /// unless `fai` gave an answer of its own. Later rules come first.
  void quando(std::vector<std::string> parole, Regola fai);

  /// The git calls that begin with `parole` hang until `libera`; or until
  /// the monotonic clock has passed their limit from their start, or their
  /// `fermato` says so, when they end as a git killed.
  void sospendi(std::vector<std::string> parole);
  /// Every hanging git call goes on to real git, and no call hangs any more.
  void libera();
  /// Waits, up to a minute, until `quante` git calls have hung in all.
  bool aspettaSospese(size_t quante);

  /// The children that are not git whose arguments hold `parola` hang until
  /// `finisci`, their `fermato`, or their limit on the monotonic clock.
  void sospendiFigli(std::string parola);
  /// Every hanging child ends with `stato` (0: it passed); no child hangs any more.
  void finisci(int stato);
  /// Waits, up to a minute, until `quanti` children have hung in all.
  bool aspettaFigli(size_t quanti);

  /// Every git call so far; those that begin with `parole`.
  std::vector<Chiamata> chiamate() const;
  size_t quante(const std::vector<std::string>& parole) const;

  /// The wall clock is the real one moved by `sposta` and `avanza`; the
  /// monotonic one starts at 1000 and moves only by `avanza`.
  void sposta(double secondi);
  void avanza(double secondi);

  Git::Esito git(const std::string& cartella, const std::vector<std::string>& argomenti, double limite, bool errori,
                 bool taglia, const std::map<std::string, std::string>& ambiente,
                 const std::function<bool()>& fermato) override;
  Sistema::Risultato esegui(const Sistema::Comando& comando) override;
  double adesso() override;
  double monotono() override;

private:
  static bool comincia(const std::vector<std::string>& argomenti, const std::vector<std::string>& parole);

  mutable std::mutex mutex_;
  std::condition_variable cambiato_;
  std::vector<std::pair<std::vector<std::string>, Regola>> regole_;
  std::vector<Chiamata> chiamate_;
  std::vector<std::vector<std::string>> sospese_;
  size_t sospeseInTutto_ = 0;
  int liberate_ = 0;  // how many times `libera` was called
  std::vector<std::string> figliSospesi_;
  size_t figliInTutto_ = 0;
  int finiti_ = 0;  // how many times `finisci` was called
  int statoFigli_ = 0;
  double spostato_ = 0;
  double monotono_ = 1000;
};

}  // namespace Supporto
