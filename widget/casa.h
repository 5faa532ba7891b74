// The user's real home folder. Inside the sandbox $HOME names the widget's
// own container, so the user database is asked first.
#pragma once

#include <optional>
#include <string>

/// The home folder of the current user's entry in the user database; else,
/// when that entry cannot be read or its home is missing or not UTF-8, the
/// process's $HOME; "" when there is neither.
std::string casaVera();

/// The choice of `casaVera`, apart from the lookups: `dalDatabase` is the
/// entry's home (nothing when the entry could not be read), `dallAmbiente`
/// the value of $HOME (null when unset).
std::string scegliCasa(const std::optional<std::string>& dalDatabase, const char* dallAmbiente);
