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
  bool operator==(const Ingresso&) const = default;
};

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
