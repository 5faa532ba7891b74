// One merging DrumoApp per data folder: the user service and one started by
// hand must never merge at the same time.
#pragma once

#include "core/sistema/file.h"

#include <string>

/// The exit status of a DrumoApp that found another one at work on its data
/// folder. The user service does not restart on it.
inline constexpr int giaInFunzione = 3;

/// Held for the life of a DrumoApp that merges: a flock on "drumoapp.lock"
/// in the data folder, which holds the holder's pid. The kernel lets go when
/// the process dies, so a killed DrumoApp never blocks the next. When the
/// lock file cannot be made at all, nothing is held and nothing refused.
class IstanzaUnica {
public:
  explicit IstanzaUnica(const std::string& base);
  /// Another DrumoApp holds the data folder: this one must not merge.
  bool rifiutata() const { return blocco_.occupato(); }
  /// The refusal, one line, naming the other's pid when it is known.
  std::string rifiuto() const;

private:
  std::string base_;
  Sistema::Blocco blocco_;
};

/// The refusal for the data folder `base`, from the lock file's content (the
/// other DrumoApp's pid, or nothing yet).
std::string rifiutoIstanza(const std::string& base, const std::string& contenuto);
