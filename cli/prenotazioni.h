// File reservations: a branch reserves paths so that other branches keep off
// them for twelve hours. They live in prenotazioni.json of the data folder;
// the guards see them only as the application publishes them in the registry.
#pragma once

#include "core/dove.h"
#include "core/registro.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The outcome of a reservation: all entries reserved, or none because
/// `file` collides with a live reservation of branch `ramo`, or none because
/// the store could not be read or written (`guasto` says why).
struct EsitoPrenotazione {
  enum class Tipo { fatto, occupato, nonSalvato };
  Tipo tipo = Tipo::fatto;
  std::string ramo;
  std::string file;
  std::string guasto;

  static EsitoPrenotazione fatto() { return {}; }
  static EsitoPrenotazione occupato(std::string ramo, std::string file) {
    return {Tipo::occupato, std::move(ramo), std::move(file), ""};
  }
  static EsitoPrenotazione nonSalvato(std::string guasto) { return {Tipo::nonSalvato, "", "", std::move(guasto)}; }
  bool operator==(const EsitoPrenotazione&) const = default;
};

std::ostream& operator<<(std::ostream& os, const EsitoPrenotazione& esito);

namespace Prenotazioni {

/// How long a reservation lives after the branch's latest one: 12 hours.
inline constexpr double durata = 43200;

/// The path of prenotazioni.json in the data folder.
std::string fileStato();

/// Entry `voce` covers `percorso` when they are equal, or when `voce` ends
/// with "/" (a whole folder) and `percorso` begins with it. Paths are
/// compared exactly as written.
bool copre(std::string_view voce, std::string_view percorso);

/// The project's live reservations at `ora`, by branch name, each with its
/// entries sorted.
std::vector<Prenotazione> elenco(const std::string& progetto, double ora);

/// The first branch other than `tranne` whose reservation covers `file`.
std::optional<std::string> chi(std::string_view file, const std::vector<Prenotazione>& in, std::string_view tranne);

/// Reserves the entries for the branch, all or nothing: an entry collides
/// with another branch's live entry when either covers the other. Check and
/// write happen under one lock, so two agents reserving the same file at the
/// same moment are never both told it is theirs.
EsitoPrenotazione prenota(const std::string& progetto, const std::string& ramo, const std::vector<std::string>& file,
                          double quando);

/// Drops every reservation of the branch.
Dove::Cambio libera(const std::string& progetto, const std::string& ramo);

}  // namespace Prenotazioni

/// A reservation (list given) or a release (no list) for the project and
/// branch of the current folder: the exit status and the message.
std::pair<int32_t, std::string> prenotaTesto(const std::optional<std::vector<std::string>>& file);
