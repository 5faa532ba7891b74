#include "app/riparo.h"

#include <exception>

std::optional<std::string> alRiparo(const std::function<void()>& fai) noexcept {
  try {
    fai();
    return std::nullopt;
  } catch (const std::exception& e) {
    try {
      return std::string(e.what());
    } catch (...) {
      return std::string();
    }
  } catch (...) {
    try {
      return std::string("un errore senza nome");
    } catch (...) {
      return std::string();
    }
  }
}
