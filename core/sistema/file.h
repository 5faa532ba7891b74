// Whole-file plumbing that knows nothing of Drumo: reading a file whole,
// replacing it atomically, folders, a worktree's git folder, and an
// exclusive lock that releases itself.
#pragma once

#include "core/sistema/descrittore.h"
#include "core/sistema/piattaforma.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Sistema {

/// A regular file opened for reading, or nothing (an empty descriptor) when
/// the path names anything else. The open itself never waits: a FIFO put
/// where a data file belongs would otherwise hold its reader until someone
/// writes into it. `identita`, when given, receives which file was opened.
Descrittore apriFileRegolare(const std::string& percorso, Piattaforma::IdentitaFile* identita = nullptr);

/// The whole content of a regular file, or nothing when it cannot be read
/// (missing, a folder, a FIFO, no permission).
std::optional<std::string> leggiFile(const std::string& percorso);

/// A file's content and which file on disk it came from, so that a later look
/// can tell whether the path still names the same file.
struct FileLetto {
  std::string testo;
  Piattaforma::IdentitaFile identita;
  bool operator==(const FileLetto&) const = default;
};
std::optional<FileLetto> leggiFileConIdentita(const std::string& percorso);

/// A read that tells a missing file from one that is there and cannot be
/// read: whoever rewrites a file from what it held must never take the
/// second for the first, or a passing failure (too many open files, a
/// permission, a disk error) would replace the file with nothing.
struct Lettura {
  enum class Esito { letto, assente, illeggibile };
  Esito esito = Esito::assente;
  std::string testo;  // the bytes, when read
  int errore = 0;     // the errno of the failure, when unreadable
};
Lettura leggiSeCe(const std::string& percorso);

/// Creates a folder with every missing parent (mode 0755 less the umask).
/// True when the folder exists afterwards.
bool creaCartelle(const std::string& percorso);

/// The folder part of a path ("" for a bare name, "/" for a file at the root).
std::string cartellaDi(const std::string& percorso);

/// True when the path names a folder (a link to one included).
bool cartellaEsiste(const std::string& percorso);

/// A fingerprint of the tree under `cartella`: every entry's name, inode,
/// type, size and times, the folders `salta` refuses left out whole. Two readings differ when anything in the tree was created,
/// written, renamed or removed between them: the watch of a tree too large
/// for the system's events. Links are not followed.
uint64_t improntaAlbero(const std::string& cartella, const std::function<bool(const std::string&)>& salta);

/// The git folder of the worktree whose top folder is `cartella`: its
/// ".git" folder, or the folder its ".git" file names ("gitdir: ..."), made
/// absolute; "" when there is neither.
std::string cartellaGit(const std::string& cartella);

/// The start of the names `scriviAtomico` gives the temporary files of a file
/// named `nome`, beside it: ".<name>.tmp-", then six letters or digits.
std::string inizioTemporaneo(std::string_view nome);

/// Replaces the file at `percorso` with `contenuto` in one step: the bytes go
/// to a temporary file with a unique name in the same folder
/// (`inizioTemporaneo`), which is synced and renamed
/// over the target. A reader sees the old file or the new one, never a part.
/// The folder is synced after the rename, so that a power loss cannot bring
/// the old file back. On failure the old file stays, the temporary one is
/// removed and errno tells why. The file
/// gets `modo` less the umask, which is read by the kernel and never changed.
/// Temporary files of the same target older than an hour, left by a writer
/// that was killed, are removed on the way. Without `sincronizza` the bytes
/// are not waited for on the disk: still all or nothing for a reader, but a
/// crash of the machine may leave the old file. That is for files whose loss
/// costs nothing and whose writer must not wait milliseconds.
bool scriviAtomico(const std::string& percorso, std::string_view contenuto, unsigned modo = 0644,
                   bool sincronizza = true);

/// Deletes a file; false when it could not (a missing file included).
bool cancella(const std::string& percorso);

/// An exclusive advisory lock (flock) on a lock file, created on demand with
/// mode 0644. Held from construction until destruction; a process that dies
/// releases it too. When the file cannot be opened the object holds nothing
/// and `preso()` is false: callers then carry on unlocked.
class Blocco {
public:
  enum class Attesa {
    finche,  // waits for the holder to let go
    mai,     // gives up at once when another holds it: see `occupato()`
  };
  explicit Blocco(const std::string& percorsoLock, Attesa attesa = Attesa::finche);
  ~Blocco();
  Blocco(const Blocco&) = delete;
  Blocco& operator=(const Blocco&) = delete;
  bool preso() const { return bool(fd_); }
  /// The errno of the failed open or lock when nothing is held.
  int errore() const { return errore_; }
  /// True when the lock was not taken because another holder has it.
  bool occupato() const { return occupato_; }
  /// Replaces the lock file's content (the holder's pid, say) while held;
  /// false when nothing is held or the write failed.
  bool scrivi(std::string_view contenuto);

private:
  Descrittore fd_;
  bool occupato_ = false;
  int errore_ = 0;
};

}  // namespace Sistema
