// The JSON value type every part of Drumo shares, the one reader that turns
// text into it and the one writer that turns it into text.
#pragma once

#include "core/lettore_json.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Objects keep their keys in a std::map, so every text we write has its keys
// sorted.
using Json = nlohmann::json;

namespace JsonTesto {

/// Strict JSON (no comments, nothing after the value), read by LettoreJson
/// without recursion however deep it nests; nothing when the text is not
/// JSON. A key given twice keeps its last value.
std::optional<Json> analizza(std::string_view testo,
                             LettoreJson::Surrogati surrogati = LettoreJson::Surrogati::rifiutati);

/// As `analizza`, for the data files: a number too large for a double (1e999)
/// reads as null, an invalid value of its key alone, instead of making the
/// whole file unreadable.
std::optional<Json> analizzaDato(std::string_view testo);

/// Writes the value after `uscita`, walking it without recursion, so a value
/// nested a million deep is written too: with `rientro` < 0 on one line with
/// no spaces between tokens, otherwise indented by that many spaces per level.
/// Keys come sorted, "/" stays as it is and invalid UTF-8 is replaced with
/// U+FFFD. False, with `uscita` in pieces, when the value holds something
/// JSON has no text for (binary data, a discarded value).
bool scrivi(const Json& valore, std::string& uscita, int rientro = -1);

/// One line, as `scrivi` writes it.
std::string compatto(const Json& valore);

/// Indented by two spaces for people, with a final line feed.
std::string bello(const Json& valore);

}  // namespace JsonTesto
