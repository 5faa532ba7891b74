// A verification running on a thread of its own: the project's command in a
// worktree, in a process group of its own with a time limit, its output kept
// to its last bytes while it runs, stopped at once when asked, and gone with
// DrumoApp when DrumoApp dies, however it dies.
#pragma once

#include "core/mondo.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class VerificaInCorso {
public:
  /// The bytes of output kept, the last ones: a verification that prints a
  /// lot does not grow DrumoApp.
  static constexpr size_t tenuti = 64 * 1024;

  struct Fine {
    bool riuscita = false;
    bool fermata = false;  // stopped by `ferma`, neither passed nor failed
    bool scaduta = false;  // stopped at the time limit: failed
    int stato = -1;
    double durata = 0;     // seconds
    std::string uscita;    // the last `tenuti` bytes, cut at a UTF-8 boundary
  };

  /// Starts `comando` with /bin/sh in `cartella`, standard input /dev/null,
  /// through `mondo`, whose monotonic clock also times it.
  VerificaInCorso(const std::string& comando, const std::string& cartella, double limite,
                  Mondo& mondo = mondoReale());
  /// Stops it, if it still runs, and waits for it.
  ~VerificaInCorso();
  VerificaInCorso(const VerificaInCorso&) = delete;
  VerificaInCorso& operator=(const VerificaInCorso&) = delete;

  /// Kills its whole process group; the end then says `fermata`.
  void ferma();
  bool finita() const;
  /// Waits for the end, at most `secondi`; whether it came.
  bool aspetta(double secondi) const;
  /// The output so far, its last `tenuti` bytes.
  std::string uscita() const;
  /// Waits for the end and says how it went.
  Fine fine();

private:
  void corri(std::string comando, std::string cartella, double limite);

  Mondo& mondo_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cambiato_;
  std::string coda_;
  bool finita_ = false;
  Fine fine_;
  std::atomic<bool> ferma_ = false;
  std::thread filo_;
};

namespace Verifiche {

/// The shell words that run `comando` so that it dies with the process
/// holding the write end of the pipe given as its standard input: a small
/// watcher in the command's process group kills the whole group when that
/// pipe ends, and the command takes the shell's place.
std::vector<std::string> conGuardiano(const std::string& comando);

/// `testo` with `pezzo` added, cut to its last `massimo` bytes.
void aggiungi(std::string& testo, std::string_view pezzo, size_t massimo);

}  // namespace Verifiche
