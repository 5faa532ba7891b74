// What a branch changes, as the panel shows it: its commits since the merge
// base with the trunk, each file's unified diff with line numbers, and the
// worktree's uncommitted changes apart. Asked of git on demand, with a time
// limit; a large diff is cut, and says how much was left out and the git
// command that shows it all. The parsers take git's text and are pure.
#pragma once

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Modifiche {

/// One file of `git diff --numstat`: lines added and removed, or none for a
/// binary file.
struct Conto {
  std::string file;
  std::optional<int64_t> aggiunte, tolte;
  bool operator==(const Conto&) const = default;
};

/// The lines of `git diff --numstat -z --no-renames`; entries that do not
/// read are skipped.
std::vector<Conto> conti(std::string_view numstat);

/// One line of a file's diff: '@' a hunk's head, '+' added, '-' removed,
/// ' ' unchanged context. `vecchia` and `nuova` are its numbers in the old
/// and the new file (0 where it has none).
struct Riga {
  char tipo = ' ';
  int64_t vecchia = 0, nuova = 0;
  std::string testo;
  bool operator==(const Riga&) const = default;
};

struct FileCambiato {
  std::string file;
  /// "modificato", "nuovo", "tolto" or "binario".
  std::string come = "modificato";
  std::vector<Riga> righe;
  bool operator==(const FileCambiato&) const = default;
};

struct Diff {
  std::vector<FileCambiato> file;
  /// Lines of the text not kept, past `massimo`.
  int64_t tagliate = 0;
  bool operator==(const Diff&) const = default;
};

/// The files of a `git diff` text (no colour, no renames), each with its
/// hunks numbered; at most `massimo` lines kept over all files, each line at
/// most `larghezza` bytes (cut on a character's first byte).
Diff leggiDiff(std::string_view testo, size_t massimo, size_t larghezza = 1000);

/// The lines kept at most in one view, over all its files.
inline constexpr size_t righeMostrate = 3000;

/// The view of the branch `ramo` of the project at `progetto`: `tronco`,
/// `ramo`, `base` (the merge base, short), `commit` ("abc1234 subject",
/// newest first, at most 200) and `altriCommit`, `file` (each with `file`,
/// `come`, `aggiunte`, `tolte` and `righe`), `tagliate` (lines not shown),
/// `nonMostrati` (files left out whole), `comando` (the git command that
/// shows it all) and `letto` (false when git could not answer in time);
/// with `cartella` (the branch's worktree) also `nonSalvate`: the same for
/// the uncommitted changes, and `nuovi`, the files git does not follow yet.
Json diRamo(const std::string& progetto, const std::string& tronco, const std::string& ramo,
            const std::string& cartella);

/// The same for the collection branch against the trunk, for the delivery:
/// at the commit `punta` when given (the tip the delivery's preview read,
/// which is the one it delivers), else where the branch is now.
Json dellaRaccolta(const std::string& progetto, const std::string& tronco, const std::string& punta = "");

}  // namespace Modifiche
