// The agent's own session: its program started in its worktree inside a
// tmux session of DrumoApp's own server (a socket in the data folder, so it
// never meets the person's other tmux sessions), attached from a terminal,
// and read and written from the panel.
#pragma once

#include "core/json.h"

#include <optional>
#include <string>
#include <vector>

namespace Terminale {

/// The tmux socket: tmux.sock in the data folder.
std::string socket();

/// The session's name: the project's folder name, "-", the agent's name,
/// with the characters tmux does not take in a name ('.' and ':') and any
/// blank or control character as '_'. Pure.
std::string nomeSessione(const std::string& radice, const std::string& agente);

/// The agent's program and its arguments from config.json's "agente": a
/// string (the program alone) or a list of strings (the program, then its
/// arguments); "claude" when it says nothing usable. Pure.
std::vector<std::string> programmaAgente(const Json& config);

struct Esito {
  bool ok = false;
  std::string messaggio;
};

/// Starts the agent's program in `cartella` in the session of agent `agente`
/// of the project at `radice`; says so when it runs already.
Esito avvia(const std::string& radice, const std::string& agente, const std::string& cartella);

/// True while the session is there.
bool attiva(const std::string& radice, const std::string& agente);

/// The session's last `righe` screen lines (blank ones at the end dropped);
/// nothing when there is no session.
std::optional<std::vector<std::string>> schermo(const std::string& radice, const std::string& agente, int righe = 40);

/// Types `testo` into the session, as it is, then Enter.
Esito scrivi(const std::string& radice, const std::string& agente, const std::string& testo);

/// Ends the session, when there is one.
void chiudi(const std::string& radice, const std::string& agente);

/// The arguments that attach this terminal to the session (tmux first); for
/// `DrumoApp attacca`, which becomes that program.
std::vector<std::string> comandoAttacca(const std::string& radice, const std::string& agente);

/// tmux's absolute path, "" when it is not installed.
std::string tmux();

}  // namespace Terminale
