// The journal of a project: what the application saw and did, one JSON
// object a line (each declaration seen, merge, verification, conflict, trunk
// brought in, delivery, notification, and every act of a person with its
// outcome), in the data folder. Bounded: past
// 1 MiB the file becomes the previous one and a new one starts.
#pragma once

#include "core/dove.h"
#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Diario {

/// diari/<hash>.jsonl in the data folder; the previous file is the same path
/// with ".1" after it.
std::string file(const std::string& progetto);

/// The size past which the journal starts a new file.
inline constexpr size_t limite = 1 << 20;

/// The event {"quando", "tipo", and the fields of `campi`}.
Json evento(double quando, const std::string& tipo, const Json& campi);

/// Adds one event to the project's journal, under the journal's lock, the
/// file replaced whole. A journal that is there and cannot be read is left
/// as it was; the outcome says so, and the journal never stops a merge.
Dove::Cambio scrivi(const std::string& progetto, double quando, const std::string& tipo, const Json& campi);

/// Adds events of one moment, each its type and its fields, in order, with
/// one rewrite of the file; an event JSON cannot write is the only one lost.
Dove::Cambio scrivi(const std::string& progetto, double quando, const std::vector<std::pair<std::string, Json>>& eventi);

/// A person's act on the project and how it went: the event `tipo` with
/// `campi`, `stato` (0 done, 1 refused) and `testo`, the message's first line
/// without its "Drumo: ".
void azione(const std::string& progetto, const std::string& tipo, Json campi, int32_t stato, std::string_view testo);

/// The events of a text of JSON Lines, in order; a line that is not a JSON
/// object with a numeric "quando" and a string "tipo" is skipped.
std::vector<Json> eventiDa(std::string_view testo);

/// The project's events, oldest first, the previous file's included; only
/// the last `quanti` when it is not 0.
std::vector<Json> leggi(const std::string& progetto, size_t quanti = 0);

/// An event as a person reads it: its moment in local time, then what
/// happened; a failed verification with the last 20 lines of its output
/// indented under it.
std::string testo(const Json& evento);

/// The last `quante` lines of a text, without the trailing empty ones.
std::vector<std::string> ultimeRighe(std::string_view testo, size_t quante);

}  // namespace Diario
