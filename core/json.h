// The JSON value type every part of Drumo shares, and the three ways it is
// turned into text.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Objects keep their keys in a std::map, so every text we write has its keys
// sorted.
using Json = nlohmann::json;

namespace JsonTesto {

/// Strict JSON (no comments, nothing after the value); nothing when the text
/// is not JSON.
std::optional<Json> analizza(std::string_view testo);

/// As `analizza`, for the data files: a number too large for a double (1e999)
/// reads as null, an invalid value of its key alone, instead of making the
/// whole file unreadable.
std::optional<Json> analizzaDato(std::string_view testo);

/// One line, no spaces between tokens, "/" left as it is, invalid UTF-8
/// replaced with U+FFFD instead of failing.
std::string compatto(const Json& valore);

/// Indented for people, otherwise as `compatto`.
std::string bello(const Json& valore);

}  // namespace JsonTesto
