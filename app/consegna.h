// Handing the collection to the trunk: the person's own step, never an agent's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

/// What a delivery would do, found by the checks it makes before it moves
/// anything: the trunk, the collection's tip and the trunk's, where the
/// trunk is checked out, and, when it stops there, its status and message
/// (0 when the trunk already has everything, 1 for a refusal). The panel's
/// preview asks it, so it never offers a delivery that would be refused.
struct Piano {
  std::string radice, tronco, punta, vecchio, doveTronco;
  std::optional<std::pair<int32_t, std::string>> esito;
  Piano& ferma(int32_t stato, std::string testo) {
    esito.emplace(stato, std::move(testo));
    return *this;
  }
};
Piano pianoConsegna(const std::string& cartella);

/// Fast-forwards the trunk of the project holding `cartella` to the
/// collection branch's tip, then withdraws the declarations of the branches
/// now on the trunk. The exit status and the message. With `attesa` (the
/// tip a preview showed, as the panel's confirmation sends it) only that
/// commit is delivered: a collection that has moved since is refused, so a
/// confirmation means what it showed.
std::pair<int32_t, std::string> consegna(const std::string& cartella,
                                         const std::optional<std::string>& attesa = std::nullopt);

