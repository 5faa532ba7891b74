// Watching folders for changes, so that a long-lived program asks git only
// about what changed. One file per system behind this header: the kernel's
// events on Linux, a comparison of each folder's listing elsewhere.
#pragma once

#include <memory>
#include <set>
#include <string>

namespace Sistema {

class Osservatore {
public:
  Osservatore();
  ~Osservatore();
  Osservatore(const Osservatore&) = delete;
  Osservatore& operator=(const Osservatore&) = delete;

  /// Watches one folder, not its subfolders: a file or folder created,
  /// written, renamed or removed in it counts as a change of the folder, and
  /// so does the folder's own removal. False when the watch cannot be added
  /// (no such folder, or the system's limit on watches reached), with errno
  /// saying why: the caller then has to look at that folder itself.
  bool guarda(const std::string& cartella);
  /// Stops watching the folder; nothing when it was not watched.
  void smetti(const std::string& cartella);
  bool guardata(const std::string& cartella) const;
  size_t quante() const;

  /// What changed since the last call, without waiting.
  struct Cambi {
    std::set<std::string> cartelle;
    /// The system lost events: anything may have changed.
    bool persi = false;
  };
  Cambi cambi();

  /// A descriptor that becomes readable when a change is waiting, for a loop
  /// that sleeps in poll until something happens; -1 where changes are only
  /// found by looking (then the loop wakes on its own schedule).
  int descrittore() const;

private:
  struct Stato;
  std::unique_ptr<Stato> stato_;
};

}  // namespace Sistema
