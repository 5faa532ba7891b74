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

/// Replaces the file with the object, pretty-printed with sorted keys,
/// atomically; creates the parent folder. Failures are ignored.
void scriviJSON(const std::string& percorso, const Json& oggetto);

/// Reads, prunes, changes and writes the file while holding an exclusive lock
/// on its sibling ".lock" file. Pruning drops every top-level entry whose time
/// stamp (a number, or an object's numeric "quando") is three days or more
/// before `ora`. Without a lock file (read-only folder) it runs unlocked.
void aggiornaJSON(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia);
void aggiornaJSON(const std::string& percorso, const std::function<void(Json&)>& cambia);

/// The same locked read-change-write without any pruning, for files whose
/// entries must not expire by age. `cambia` returns false to leave the file
/// as it was (nothing is written).
void cambiaJSON(const std::string& percorso, const std::function<bool(Json&)>& cambia);

/// `aggiornaJSON` and `cambiaJSON` for a file of passing state, whose loss
/// in a crash of the machine costs nothing: written without waiting for the
/// disk, which would cost the caller milliseconds; a file left empty is
/// removed.
void aggiornaJSONPasseggero(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia);
void cambiaJSONPasseggero(const std::string& percorso, const std::function<bool(Json&)>& cambia);

/// Seconds after which `aggiornaJSON` drops an entry: three days.
inline constexpr double durataPromemoria = 259200;

}  // namespace Dove
