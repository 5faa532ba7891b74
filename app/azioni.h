// What a person does to a watched project, one function per act, shared by
// DrumoApp's command line and its panel: each returns the exit status and
// the one message to show, and changes files only through the core's own
// operations (Impostazioni, Pronti, Prenotazioni, the application's state).
// The agents' own life cycle, and the git hooks guard, are in Agenti.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Azioni {

using Esito = std::pair<int32_t, std::string>;

/// Switches the guard of the project holding `cartella` on or off. Switched
/// on, it writes the agents' settings into the worktrees that lack them, and
/// the message also carries what to paste into the user's own settings.
Esito guardia(const std::string& cartella, bool accesa);

/// Switches the agents' own sandbox of the project at `progetto` on or off,
/// and writes it into every agent worktree now.
Esito sandbox(const std::string& progetto, bool accesa);

/// Withdraws the branch's ready declaration, as drumo annulla does in its
/// worktree.
Esito ritira(const std::string& progetto, const std::string& ramo);

/// Drops the branch's reservations, as drumo libera does in its worktree.
Esito libera(const std::string& progetto, const std::string& ramo);

/// Forgets that the branch failed to merge or verify, so the next pass tries
/// its declaration again without a new drumo pronto.
Esito riprova(const std::string& progetto, const std::string& ramo);

/// The rules a person edits: what drumo.toml states.
struct Regole {
  std::string verifica;
  std::vector<std::string> riservati;
  std::vector<std::string> protetti;
  double budget = 0;
};

/// Stores the rules in the user's settings and writes them as the project's
/// drumo.toml. Refuses values the rules file cannot hold (line breaks, a
/// negative or endless budget), changing nothing.
Esito regole(const std::string& progetto, const Regole& regole);

/// Adds to today's spending of the project's agents.
Esito spesa(const std::string& progetto, double dollari);

}  // namespace Azioni
