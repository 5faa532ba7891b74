// Handing the collection to the trunk: the person's own step, never an agent's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

/// Fast-forwards the trunk of the project holding `cartella` to the
/// collection branch, then withdraws the declarations of the branches now on
/// the trunk. The exit status and the message.
std::pair<int32_t, std::string> consegna(const std::string& cartella);

/// The main worktree of the repository holding `cartella`, or "" outside one.
std::string radiceDi(const std::string& cartella);

/// The answer for a folder that is in no repository.
std::string nonUnProgetto(const std::string& cartella);
