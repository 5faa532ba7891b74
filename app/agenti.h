// An agent's life in one command each: created on a branch of its own with a
// worktree beside the project and its settings written in, retired once its
// work is delivered. The command line and the panel call the same functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Agenti {

/// Where a new agent's branch starts.
enum class Partenza { tronco, raccolta };

/// What the commands answer: whether it was done, and the lines for a person
/// (a refusal is one line and changed nothing).
struct Esito {
  bool ok = false;
  std::string messaggio;
  /// The new agent's worktree, absolute; "" when none was made.
  std::string cartella = "";
};

/// The folder name of agent `nome` of the project at `radice`: the main
/// worktree's folder name, "-", and the name with every "/" as "-". Pure.
std::string nomeCartella(const std::string& radice, const std::string& nome);
/// Its absolute path, beside the main worktree. Pure.
std::string cartellaAgente(const std::string& radice, const std::string& nome);

/// What `crea` found before acting.
struct FattiNuovo {
  std::string nome;
  bool nomeValido = false;  // git accepts it as a branch name, as given
  std::string tronco;
  Partenza da = Partenza::tronco;
  bool ramoEsiste = false;
  std::string cartella;
  bool cartellaEsiste = false;
  bool partenzaEsiste = false;  // the branch to start from has a commit
};
/// The refusal of a new agent, one line; nothing when it may be made. Pure.
std::optional<std::string> rifiutoNuovo(const FattiNuovo& fatti);

/// What `congeda` found before acting.
struct FattiCongedo {
  std::string nome;
  std::string tronco;
  std::vector<std::string> protetti;
  bool ramoEsiste = false;
  /// The branch's worktree, "" when it has none.
  std::string worktree;
  /// The branch is checked out in the main worktree, which is never removed.
  bool nelPrincipale = false;
  size_t sporchi = 0;
  /// Commits neither in the trunk nor in the collection; nothing when git
  /// could not count them.
  std::optional<int64_t> commitSoloSuoi;
  bool forza = false;
};
/// The refusal of a retirement, with its reason; nothing when it may go. Pure.
std::optional<std::string> rifiutoCongedo(const FattiCongedo& fatti);

/// What `pulisci` looks at for a linked worktree.
struct FattiFinito {
  std::string ramo;
  std::string tronco;
  std::vector<std::string> protetti;
  bool nelTronco = false;  // every commit of the branch is in the trunk
  bool pulito = false;
  /// The branch still points where it was created: an agent that has not
  /// started is not one that has finished.
  bool maiMosso = false;
};
/// True when `pulisci` retires it. Pure.
bool finito(const FattiFinito& fatti);

/// The line that says what `pulisci` would retire. Pure.
std::string quantiDaPulire(const std::vector<std::string>& rami);

/// `DrumoApp agente`: in the project holding `cartella`, watched from now on
/// if it is not yet, makes the branch `nome` from the trunk or the collection,
/// its worktree, and writes the agent's settings into it.
Esito crea(const std::string& cartella, const std::string& nome, Partenza da);

/// `DrumoApp congeda`: removes the branch's worktree and the branch, and drops
/// its reservations and its ready declaration. Without `forza` it refuses
/// while the worktree has changes or the branch has work not delivered.
Esito congeda(const std::string& cartella, const std::string& nome, bool forza);

/// The branches of the project at `radice` whose agents have finished: all
/// their work is in the trunk and their worktree is clean.
std::vector<std::string> finiti(const std::string& radice);

/// `DrumoApp pulisci`: retires every finished agent and lists them.
Esito pulisci(const std::string& cartella);

/// `DrumoApp guarda`'s part for the agents: writes the settings into every
/// linked worktree of the project at `radice` that lacks them, and says which.
std::vector<std::string> configura(const std::string& radice);

/// `DrumoApp guarda --git` and `lascia --git`: switches the git hooks guard
/// of the project holding `cartella` and installs or removes the hooks now.
Esito guardiaGit(const std::string& cartella, bool accesa);

}  // namespace Agenti
