// The ready store, pronti.json: per project, the branches whose agents said
// they are done, with the agent's note and the moment of the declaration.
// The application merges them oldest declaration first.
#pragma once

#include "core/dove.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <vector>

namespace Pronti {

/// Records or replaces the declaration of `ramo` in `progetto`, with the
/// branch's head at that moment (`testa`, left out when empty) so that a stop
/// can tell a declared head from a later commit. Other projects, branches and
/// keys stay as they were. The read and the write happen under the store's
/// lock, so two agents declaring at once both land. A store that cannot be
/// read or written is left as it was, and said.
Dove::Cambio dichiara(const std::string& progetto, const std::string& ramo, const std::string& nota, double quando,
                      const std::string& testa = "");

/// The head at which `ramo` of the project's object is declared: "" for a
/// declaration that does not say, nothing when the branch is not declared.
std::optional<std::string> testaDichiarata(const Json& dichiarazioni, const std::string& ramo);

/// The commit a declaration of the project's object names as its own
/// ("testa"); "" when it names none.
std::string testaDi(const Json& dichiarazioni, const std::string& ramo);

/// Withdraws the declaration of `ramo`; the project stays, possibly empty.
/// Writes nothing (and creates no store) when the project has no member.
Dove::Cambio annulla(const std::string& progetto, const std::string& ramo);

/// The project's branches in merge order, the next to merge first.
std::vector<std::string> ordine(const std::string& progetto);

/// The merge order of one project's object: by "quando" (0 when it is not a
/// number), then by name. Anything but an object has no branches.
std::vector<std::string> ordineDi(const Json& dichiarazioni);

}  // namespace Pronti
