// The few calls that differ between the operating systems, one file per
// system behind this header.
#pragma once

#include <optional>
#include <string>

namespace Piattaforma {

/// The running program's own path as the operating system knows it, with
/// every symbolic link resolved; "" when it cannot be found.
std::string eseguibile();

/// The home folder of the user we run as, from the system's user database;
/// "" when it cannot be found.
std::string casaUtente();

/// When the file (not a link's target) last changed, in seconds since 1970
/// with a fraction; 0 when it cannot be read.
double ultimaModifica(const std::string& percorso);

/// Which file a path or an open file is, and how it stood when asked: two
/// equal values name the same file, unchanged to the grain of its clock.
struct IdentitaFile {
  unsigned long long dispositivo = 0;
  unsigned long long inode = 0;
  long long dimensione = 0;
  long long modificato = 0;  // nanoseconds since 1970
  long long cambiato = 0;    // nanoseconds since 1970: data or metadata
  bool regolare = false;
  bool operator==(const IdentitaFile&) const = default;
};
std::optional<IdentitaFile> identita(int fd);
/// Follows symbolic links, as opening the path does.
std::optional<IdentitaFile> identita(const std::string& percorso);

/// A pipe whose two ends close on exec, made in one step where the system
/// allows it, so a child started by another thread never inherits it.
/// False when no pipe could be made.
bool tubo(int estremi[2]);

}  // namespace Piattaforma
