// Handing the collection to the trunk: the person's own step, never an agent's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

/// Fast-forwards the trunk of the project holding `cartella` to the
/// collection branch's tip, then withdraws the declarations of the branches
/// now on the trunk. The exit status and the message. With `attesa` (the
/// tip a preview showed, as the panel's confirmation sends it) only that
/// commit is delivered: a collection that has moved since is refused, so a
/// confirmation means what it showed.
std::pair<int32_t, std::string> consegna(const std::string& cartella,
                                         const std::optional<std::string>& attesa = std::nullopt);

/// The main worktree of the repository holding `cartella`, or "" outside one.
std::string radiceDi(const std::string& cartella);

/// The answer for a folder that is in no repository.
std::string nonUnProgetto(const std::string& cartella);
