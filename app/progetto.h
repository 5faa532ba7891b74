// Which project a folder belongs to, for DrumoApp's commands and panel, and
// where the drumo program that the agents are told to run lies.
#pragma once

#include <string>

/// The main worktree of the repository holding `cartella`, or "" outside one.
std::string radiceDi(const std::string& cartella);

/// The answer for a folder that is in no repository.
std::string nonUnProgetto(const std::string& cartella);

/// The path of the drumo program beside this one in Helpers/.
std::string programmaDrumo();
