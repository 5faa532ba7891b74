// The user database: where the process's real user has their home.
#pragma once

#include <optional>
#include <string>

/// The home folder recorded in the user database for the process's real
/// user id; nothing when the entry cannot be read or has no home.
std::optional<std::string> casaDalDatabase();
