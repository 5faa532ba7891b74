// The clock, as Drumo measures time: seconds since 1970 with a fraction.
#pragma once

#include <string>

namespace Sistema {
double adesso();

/// The moment `quando` written with strftime's `formato` (at most 63 bytes
/// of result), in the machine's local time or in UTC.
enum class Fuso { locale, utc };
std::string scriviMomento(double quando, const char* formato, Fuso fuso);
}  // namespace Sistema
