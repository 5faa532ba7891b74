// The guard: how it reads the shell commands agents want to run and the
// project's daily budget, and the decision it takes on every agent event.
// Everything here is pure: it reads only its arguments and the constants.
// Where a text tells the agent to run drumo, `drumo` is the program's own
// path between double quotes, as the caller knows it.
#pragma once

#include "cli/vigile_comandi.h"
#include "core/nomi.h"
#include "core/registro.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// One agent event as the guard sees it; the hook adapter fills it from the
/// agent's input.
struct EventoHook {
  std::string evento;     // "SessionStart", "PreToolUse", "Stop", ...
  std::string cwd;        // the agent's current folder
  std::string strumento;  // the tool about to run; "" when none
  std::string file;       // the file a writing tool is about to write; "" when none
  std::string comando;    // the shell command about to run; "" when none
  bool stopAttivo = false;  // the agent already goes on because of an earlier stop block
  std::optional<std::string> testaAllInizio = std::nullopt;  // Stop: head when the session started
  std::optional<std::string> testaOra = std::nullopt;        // Stop: head now
  // Stop: the head at which the ready store declares the branch ("" for a
  // declaration that does not say); nothing when it is not declared.
  std::optional<std::string> testaDichiarata = std::nullopt;
  bool operator==(const EventoHook&) const = default;
};

/// The guard's answer: go on silently, go on with a text for the agent, or
/// do not do this, for the reason in the text.
struct Risposta {
  enum class Tipo { niente, contesto, blocca };
  /// What the answer is about, where the hook treats it apart, so that no
  /// rule depends on the wording of a text.
  enum class Argomento {
    altro,
    // The agent's branch does not merge: repeated on every tool call while it
    // stays so, and shown once per session for each distinct text.
    ramoDaSistemare,
  };
  Tipo tipo = Tipo::niente;
  std::string testo;
  Argomento argomento = Argomento::altro;

  static Risposta niente() { return {}; }
  static Risposta contesto(std::string testo) { return {Tipo::contesto, std::move(testo)}; }
  static Risposta blocca(std::string testo) { return {Tipo::blocca, std::move(testo)}; }
  static Risposta daSistemare(std::string testo) {
    return {Tipo::contesto, std::move(testo), Argomento::ramoDaSistemare};
  }
  bool operator==(const Risposta&) const = default;
};

/// Readable answers in test failures.
std::ostream& operator<<(std::ostream& os, const Risposta& risposta);

namespace Vigile {

/// The guard trusts a registry for two minutes: the application rewrites it
/// more often than that while it runs.
inline constexpr double scadenza = 120;

/// The agent tools that write a file. Names are compared exactly.
inline const std::set<std::string, std::less<>> strumentiCheScrivono = {"Edit", "Write", "MultiEdit",
                                                                        "NotebookEdit"};

/// Labels of the session states, as messages show them.
inline const std::map<StatoSessione, std::string> stati = {
    {StatoSessione::lavora, "al lavoro"}, {StatoSessione::fermo, "fermo"},
    {StatoSessione::pronto, "pronto"},    {StatoSessione::inCoda, "in coda"},
    {StatoSessione::unito, "unito nella raccolta"}, {StatoSessione::daSistemare, "da sistemare"},
};

// ---- Decisions ----

/// Where a path belongs: the project's key and, when the path lies in a
/// session's worktree, that session.
struct Luogo {
  std::string percorso;
  std::optional<Sessione> sessione;
  bool operator==(const Luogo&) const = default;
};

/// The project (and session) whose folder holds `per`: the longest folder
/// among the sessions' roots, the project keys and the projects' further
/// folders that `per` equals or lies below.
std::optional<Luogo> progetto(std::string_view per, const Registro& in);

/// `percorso` as an absolute path, taken from `cwd` when it is relative, with
/// its "." and ".." steps and repeated slashes resolved by name alone: no
/// link is followed and nothing is read.
std::string risolto(std::string_view cwd, std::string_view percorso);

/// What the guard knows of the machine beyond the registry, given by the
/// hook that reads it.
struct Dintorni {
  /// Drumo's data folder, as an absolute path: files in it are Drumo's alone
  /// while any watched project's guard is on; without one, no file is.
  std::string_view dati = {};
  /// The agent's home folder, for the ~ and $HOME of its shell lines; ""
  /// when unknown.
  std::string_view casa = {};
  /// The port the panel listens on, as its address file says; "" when it
  /// does not run. Its usual port is always taken as the panel's.
  std::string_view porta = {};
  /// A path as it lands, through its symbolic links; without it paths are
  /// taken by name alone.
  std::function<std::string(const std::string&)> reale = {};
  /// A file's text, for the patches a shell line applies; without it they
  /// are not read.
  LeggiFile leggi = {};
};

/// The answer to one agent event, from the registry alone. `drumo` is the
/// program's quoted path, for the texts that tell the agent to run it.
Risposta decidi(const EventoHook& evento, const std::optional<Registro>& registro, double ora,
                const std::string& drumo, const Dintorni& dintorni);
/// The same with only the data folder known.
Risposta decidi(const EventoHook& evento, const std::optional<Registro>& registro, double ora,
                const std::string& drumo, std::string_view dati = {});

}  // namespace Vigile
