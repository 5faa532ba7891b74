// The references the tests and the fuzz targets check Drumo's own readers
// against: the JSON library's parser, the registry decoded from the
// library's tree, field by field, as Drumo decoded it before it read the
// file as a stream, and bash itself for the words of a shell line.
#pragma once

#include "core/json.h"
#include "core/registro.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// A command that prints the words bash hands it, for `paroleDiBash`: a real
/// program, its output sent to a descriptor of its own so that the line's
/// own redirections and pipes do not move it.
inline const std::string stampa = ">&3 /usr/bin/printf '%s\\0' $'\\1'";

/// The words of each run of `stampa` in `riga`, in order, as bash ran it with
/// `cartella` as its folder and `casa` as HOME; nothing when bash said
/// anything on its standard error (a syntax error, a command not found) or
/// did not end within five seconds.
std::optional<std::vector<std::vector<std::string>>> paroleDiBash(const std::string& riga, const std::string& cartella,
                                                                  const std::string& casa);

}  // namespace Riferimento
