// drumo hook: one agent event on standard input, at most one answer line on
// standard output. Between the agent's wire format and the guard it also
// keeps the per-session reminders in promemoria.json.
#pragma once

#include "cli/vigile.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>

/// An agent event as read from its input, with the key its reminders go
/// under: the session's id, or its folder when the agent sends none.
struct Ingresso {
  EventoHook evento;
  std::string sessione;
  /// SessionStart: why the session starts ("startup", "resume", "compact",
  /// "clear"); nothing when the agent does not say.
  std::optional<std::string> origine = std::nullopt;
  /// Notification: what the agent tells the person, and of which kind
  /// ("permission_prompt", "idle_prompt"...); nothing when it does not say.
  std::optional<std::string> messaggio = std::nullopt;
  std::optional<std::string> tipoAvviso = std::nullopt;
  bool operator==(const Ingresso&) const = default;
};

/// What an event says of the person: the agent now waits for them, it has
/// gone on without them, or neither.
struct AttesaPersona {
  enum class Tipo { niente, aspetta, riprende };
  Tipo tipo = Tipo::niente;
  /// Why it waits: "permesso" (it asks to use a tool), "domanda" (it asks
  /// something), "inattivo" (idle on its prompt), "turno" (its turn ended).
  std::string perche = "";
  bool operator==(const AttesaPersona&) const = default;
};

/// Pure. A Notification makes the agent wait (a notice that asks nothing of
/// the person, as a login that worked, does not); so does a Stop, which the
/// hook records only when the stop is not refused. A prompt, a tool event or
/// a session's start mean it goes on.
AttesaPersona attesaDi(const Ingresso& ingresso);

/// The entry of attese.json for a session that waits: its folder, the
/// worktree the guard knows it by (`radice`, "" when it knows none), why,
/// what the agent said (at most 200 bytes) and when.
Json voceAttesa(const Ingresso& ingresso, const AttesaPersona& attesa, const std::string& radice, double ora);

/// The event in the agent's input; nothing when the input is not a JSON
/// object or lacks the event name or the folder. Keys of the wrong type
/// count as absent; a lone surrogate escape reads as U+FFFD. Reads the input
/// in one pass without building it in memory, so a huge or deeply nested
/// input costs only its own bytes.
std::optional<Ingresso> leggiIngresso(std::string_view testo);

/// The last path component of the one file the guard asks the sessions'
/// lists of files about for this event, "" when it only asks whether a
/// list is empty, nothing when it reads them whole. On a write the guard
/// only asks whether other sessions change the file being written, and at
/// a stop only whether the agent's own list is empty; the name of a file
/// stays the same however its folder is written, so the lists may be
/// thinned to the entries of that name (decodificaRegistroPer).
std::optional<std::string> nomeCercato(const EventoHook& evento);

/// The object to print for the guard's answer to an event; nothing for
/// `niente`.
std::optional<Json> rispostaHook(const Risposta& risposta, const std::string& evento);

/// Reads the event, decides, prints at most one line. Never fails: without
/// what it needs it prints nothing, and the agent goes on. `drumo` is the
/// program's quoted path, for the texts that tell the agent to run it.
void hook(const std::string& drumo);
