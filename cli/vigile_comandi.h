// How the guard reads the shell commands agents want to run, and the
// project's daily budget. Pure: everything comes from the arguments.
#pragma once

#include "core/registro.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vigile {

/// One command of a shell line: its words, possibly none.
using Comando = std::vector<std::string>;

/// The separate commands of a shell line, in order. A rough reading of shell
/// syntax that only has to recognise a few shapes: quoted text and comments
/// vanish, "&&", "||", ";", "|" and line feeds separate commands, and
/// leading environment assignments are dropped.
std::vector<Comando> comandi(std::string_view riga);

/// The refusal when the line merges, rebases onto the trunk, pushes or adds
/// everything; nothing otherwise.
std::optional<std::string> comandoPericoloso(std::string_view comando, std::string_view tronco,
                                             const std::string& drumo);

/// The entry of `riservati`, exactly as listed, that the line runs; nothing
/// when it runs none.
std::optional<std::string> comandoRiservato(std::string_view comando, const std::vector<std::string>& riservati);

/// The message when the project's agents spent more than the daily limit.
std::optional<std::string> oltreBudget(const ProgettoRegistro& progetto, const std::string& drumo);

/// Whether the line may run even over budget: only git, cd and drumo itself,
/// so that an agent can still save its work and declare it ready.
bool permessoOltreBudget(std::string_view comando);

/// The refusal when the line would switch git's own checks off: it holds
/// --no-verify or core.hooksPath (in any letter case) anywhere, quotes
/// included, or a git commit with -n among its short options.
std::optional<std::string> controlliGitSpenti(std::string_view comando);

/// The files the line writes, as its common shapes tell, each as written:
/// the targets of output redirections, what tee, sed -i, cp, mv, rm, touch,
/// truncate and dd of= write or remove. An approximation: quoted names
/// vanish as in `comandi`, and nothing is ever run or expanded.
std::vector<std::string> bersagli(std::string_view comando);

/// How long ago, in words: "adesso", "1 minuto fa", "5 ore fa".
std::string quanto(int64_t secondi);

}  // namespace Vigile
