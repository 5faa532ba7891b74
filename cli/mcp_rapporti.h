// The two reports an agent reads through the MCP tools drumo_stato and
// drumo_file: built from the registry alone, they change nothing.
#pragma once

#include "core/registro.h"

#include <optional>
#include <string>

namespace MCP {

/// The answer of both reports when the project is not watched here.
inline const std::string assente =
    "Drumo non sta guardando questo progetto: è chiuso, oppure qui la guardia è spenta.";

/// Who works on the project, on which branch and files; predicted clashes,
/// the queue, the collection branch and the semaphore holder.
std::string stato(const std::string& cwd, const std::optional<Registro>& registro, double ora);

/// Whether other branches touch the file, how to look at their changes, and
/// a warning when the own branch is predicted to clash on it.
std::string file(const std::string& percorso, const std::string& cwd, const std::optional<Registro>& registro,
                 double ora);

}  // namespace MCP
