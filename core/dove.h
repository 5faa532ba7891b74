// Where Drumo keeps its shared state: the data folder, its well-known files,
// and the three ways a JSON file there is touched (read whole, replace whole,
// update under a lock).
#pragma once

#include "core/json.h"

#include <functional>
#include <string>

namespace Dove {

/// The data folder: $DRUMO_HOME exactly as given, else the home folder and
/// "/.drumo". Fixed at first use for the life of the process.
const std::string& base();
/// Replaces the data folder for the rest of the process (tests, tools).
void impostaBase(const std::string& cartella);

std::string config();
std::string registro();
std::string pronti();
std::string promemoria();
/// Which agent sessions wait for the person, as their hooks last said.
std::string attese();

/// The top-level object of a JSON file; an empty object when the file is
/// missing, unreadable, not JSON or not an object.
Json leggiJSON(const std::string& percorso);

/// How a write or a change of a data file ended. A file that is there but
/// cannot be read (a permission, too many open files, a disk error, bytes
/// that are no JSON object) is never taken for an empty one: the change is
/// not made and the file stays as it was, for a person to look at.
struct Cambio {
  enum class Esito {
    fatto,        // written, or nothing needed writing
    illeggibile,  // the file is there and could not be read: left as it was
    nonScritto,   // the new content could not be saved (a full disk, a read-only folder)
  };
  Esito esito = Esito::fatto;
  std::string file;  // the file changed, or the one that stopped the change
  int errore = 0;  // the errno; 0 for a file that reads but is no JSON object
  explicit operator bool() const { return esito == Esito::fatto; }
  /// One line for people and agents alike, beginning "Drumo: "; "" when done.
  std::string messaggio() const;
};

/// Why a call failed, in words: the common errno values in the product's own
/// language, the system's text for the rest.
std::string motivo(int errore);

/// Replaces the file with the object, pretty-printed with sorted keys,
/// atomically; creates the parent folder.
Cambio scriviJSON(const std::string& percorso, const Json& oggetto);

/// Reads, prunes, changes and writes the file while holding an exclusive lock
/// on its sibling ".lock" file. Pruning drops every top-level entry whose time
/// stamp (a number, or an object's numeric "quando") is three days or more
/// before `ora`. For the hook's reminders, whose entries are a cache of a few
/// days: a missing file, or one whose bytes are no JSON object, starts from
/// an empty object; one that cannot be read at all is left as it was. A
/// change that changes nothing writes nothing.
Cambio aggiornaJSON(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia);
Cambio aggiornaJSON(const std::string& percorso, const std::function<void(Json&)>& cambia);

/// The same locked read-change-write without any pruning, for files whose
/// entries must not expire by age. `cambia` returns false to leave the file
/// as it was (nothing is written, and the change counts as done). Without a
/// lock (a read-only folder) a change that needs writing is not made.
Cambio cambiaJSON(const std::string& percorso, const std::function<bool(Json&)>& cambia);

/// `aggiornaJSON` and `cambiaJSON` for a file of passing state, whose loss
/// in a crash of the machine costs nothing: written without waiting for the
/// disk, which would cost the caller milliseconds; a file left empty is
/// removed.
/// Damaged bytes start again from empty, as in `aggiornaJSON`.
Cambio aggiornaJSONPasseggero(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia);
Cambio cambiaJSONPasseggero(const std::string& percorso, const std::function<bool(Json&)>& cambia);

/// Seconds after which `aggiornaJSON` drops an entry: three days.
inline constexpr double durataPromemoria = 259200;

}  // namespace Dove
