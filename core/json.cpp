#include "core/json.h"

#include <cmath>
#include <cstdlib>

namespace JsonTesto {

std::optional<Json> analizza(std::string_view testo) {
  Json valore = Json::parse(testo.begin(), testo.end(), nullptr, /*allow_exceptions=*/false);
  if (valore.is_discarded()) return std::nullopt;
  return valore;
}

namespace {

// The text with every number too large for a double written as null. Only
// numbers outside strings are looked at; the rest is copied as it is.
std::string senzaNumeriInfiniti(std::string_view testo) {
  std::string r;
  r.reserve(testo.size());
  bool inStringa = false;
  for (size_t i = 0; i < testo.size();) {
    const char c = testo[i];
    if (inStringa) {
      if (c == '\\' && i + 1 < testo.size()) {
        r.append(testo.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '"') inStringa = false;
      r += c;
      ++i;
    } else if (c == '"') {
      inStringa = true;
      r += c;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t fine = i + 1;
      while (fine < testo.size() && std::string_view("0123456789+-.eE").find(testo[fine]) != std::string_view::npos)
        ++fine;
      const std::string numero(testo.substr(i, fine - i));
      const double d = std::strtod(numero.c_str(), nullptr);
      r += std::isfinite(d) ? numero : std::string("null");
      i = fine;
    } else {
      r += c;
      ++i;
    }
  }
  return r;
}

}  // namespace

std::optional<Json> analizzaDato(std::string_view testo) {
  if (auto valore = analizza(testo)) return valore;
  // Only when the strict reading failed: most files never pay for this.
  const std::string riletto = senzaNumeriInfiniti(testo);
  if (riletto == testo) return std::nullopt;
  return analizza(riletto);
}

std::string compatto(const Json& valore) {
  return valore.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string bello(const Json& valore) {
  return valore.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace JsonTesto
