// The references the tests and the fuzz targets check Drumo's own readers
// against: the JSON library's parser, and the registry decoded from the
// library's tree, field by field, as Drumo decoded it before it read the
// file as a stream.
#pragma once

#include "core/json.h"
#include "core/registro.h"

#include <optional>
#include <string>
#include <string_view>

namespace Riferimento {

/// The library's own strict parse; nothing when the text is not JSON.
std::optional<Json> analizza(std::string_view testo);

/// The same text with every lone surrogate escape written as \ufffd, as
/// the agents' input is read: what the library then parses is the
/// reference for that reading.
std::string senzaSurrogatiSoli(std::string_view testo);

/// The registry decoded strictly from the library's tree.
std::optional<Registro> decodificaAlbero(const Json& documento);
/// From the text, through the library's parse.
std::optional<Registro> decodificaRegistro(std::string_view testo);

}  // namespace Riferimento
