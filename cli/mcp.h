// drumo mcp: the coordination offered as tools over JSON-RPC on stdio, one
// object per line each way. The two reports it offers are in mcp_rapporti.h.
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

}  // namespace MCP

/// The server loop: answers each line of standard input on standard output
/// until the input ends, then returns 0.
int mcp();
