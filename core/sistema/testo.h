// Text as Drumo receives it from other programs and files: bytes checked or
// made into valid UTF-8, and white space trimmed from both ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Sistema {

/// The bytes as valid UTF-8: each ill-formed part (the longest prefix of a
/// sequence that could have been valid, or one stray byte) becomes U+FFFD.
std::string riparaUtf8(std::string_view byte);

/// True when the bytes are well-formed UTF-8: no stray or missing
/// continuation bytes, no overlong forms, no surrogates, nothing above
/// U+10FFFF. `riparaUtf8` leaves exactly these unchanged.
bool utf8BenFormato(std::string_view byte);

/// The first `massimo` bytes of the text at most, cut on a character's
/// first byte, never inside one.
std::string_view inizioUtf8(std::string_view testo, size_t massimo);
/// The last `massimo` bytes of the text at most, begun on a character's
/// first byte, never inside one.
std::string_view fineUtf8(std::string_view testo, size_t massimo);

/// The text without white space and line breaks at either end: the ASCII
/// ones, NEL, and every Unicode space, line and paragraph separator.
/// Expects valid UTF-8.
std::string_view senzaSpazi(std::string_view testo);

/// The pieces of a text between separators, empty pieces dropped: the lines
/// of git's output, or the paths of a NUL-separated listing.
std::vector<std::string> pezzi(std::string_view testo, char separatore);

}  // namespace Sistema
