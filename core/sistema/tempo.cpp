#include "core/sistema/tempo.h"

#include <chrono>
#include <ctime>

namespace Sistema {
double adesso() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double monotono() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string scriviMomento(double quando, const char* formato, Fuso fuso) {
  const std::time_t t = std::time_t(quando);
  std::tm tm{};
  if (fuso == Fuso::locale)
    localtime_r(&t, &tm);
  else
    gmtime_r(&t, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, formato, &tm));
}
}  // namespace Sistema
