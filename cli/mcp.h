// drumo mcp: the coordination offered as tools over JSON-RPC on stdio, one
// object per line each way, and the two reports the agent reads from it.
#pragma once

#include "core/json.h"
#include "core/registro.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MCP {

inline const std::string versione = "0.1";

/// The six tools, each {"name", "description", "inputSchema"}, in the order a
/// client shows them. Built on first use, once per process.
const Json& strumenti();

/// Declares the branch ready (withdraw false) or withdraws it: status and message.
using Pronto = std::function<std::pair<int32_t, std::string>(const std::string& nota, bool annulla)>;
/// Reserves the listed files, or releases every reservation without a list.
using Prenota = std::function<std::pair<int32_t, std::string>(const std::optional<std::vector<std::string>>& file)>;

/// The status report of drumo_stato, as `stato` below writes it.
using Stato = std::function<std::string(const std::string& cwd, const std::optional<Registro>& registro, double ora)>;

/// The answer line to one request line, or nothing for a notification. Pure
/// apart from what `pronto` and `prenota` do; without `prenota` the two
/// reservation tools answer "Non disponibile." as a failed tool. `rapporto`
/// writes drumo_stato's report; without it, `stato` does.
std::optional<std::string> rispondi(std::string_view riga, const std::string& cwd,
                                    const std::optional<Registro>& registro, double ora,
                                    const Pronto& pronto, const Prenota& prenota = nullptr,
                                    const Stato& rapporto = nullptr);

/// One compact line, keys sorted, "/" as it is, invalid UTF-8 replaced; "{}"
/// when the value is not an object or cannot be written. Walks the value
/// without recursion, so an id nested a million deep is written too.
std::string json(const Json& risposta);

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

/// The server loop: answers each line of standard input on standard output
/// until the input ends, then returns 0.
int mcp();
