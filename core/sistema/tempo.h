// The clock, as Drumo measures time: seconds since 1970 with a fraction.
#pragma once

#include <string>

namespace Sistema {
double adesso();
/// Seconds on the system's monotonic clock, from an arbitrary start: what an
/// interval is measured on, so that a step of the wall clock changes none.
double monotono();

/// The moment `quando` written with strftime's `formato` (at most 63 bytes
/// of result), in the machine's local time or in UTC.
enum class Fuso { locale, utc };
std::string scriviMomento(double quando, const char* formato, Fuso fuso);
}  // namespace Sistema
