// The two reports an agent reads through the MCP tools drumo_stato and
// drumo_file: built from the registry alone, they change nothing.
#pragma once

#include "core/registro.h"

#include <optional>
#include <string>
#include <utility>

namespace MCP {

/// The answer of both reports when the project is not watched here.
inline const std::string assente =
    "Drumo non sta guardando questo progetto: è chiuso, oppure qui la guardia è spenta.";

/// Who works on the project, on which branch and files; predicted clashes,
/// the queue, the collection branch and the semaphore holder.
std::string stato(const std::string& cwd, const std::optional<Registro>& registro, double ora);

/// Whether the reports trust the registry at `ora`: written at most two
/// minutes before.
bool fresco(const Registro& registro, double ora);

/// The last status report, kept for the reading of the registry it came
/// from and the folder it was asked for: on a large registry it takes
/// milliseconds to write, and an agent asks for it again and again while
/// the registry stays the same. Only the registry's age is judged anew.
class StatoRicordato {
public:
  /// As `stato`; `versione` names the reading of the registry (as
  /// RegistroRicordato::versione does).
  std::string stato(const std::string& cwd, const std::optional<Registro>& registro, double ora,
                    unsigned long long versione);

private:
  std::optional<std::pair<unsigned long long, std::string>> chiave_;
  std::string testo_;
};

/// Whether other branches touch the file, how to look at their changes, and
/// a warning when the own branch is predicted to clash on it.
std::string file(const std::string& percorso, const std::string& cwd, const std::optional<Registro>& registro,
                 double ora);

}  // namespace MCP
