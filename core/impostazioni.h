// A project's settings: the user's own, kept in config.json, merged with the
// project's rules file drumo.toml.
#pragma once

#include "core/dove.h"
#include "core/json.h"

#include <functional>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImpostazioniProgetto {
  bool guardia = false;
  std::string verifica = "";
  std::vector<std::string> protetti = {};
  std::vector<std::string> riservati = {};
  bool guardiaGit = false;
  double budget = 0;
  bool squadra = false;
  /// Agents may throw away their own uncommitted work (git reset --hard,
  /// git clean -f ...); only drumo.toml says so, config.json never stores it.
  bool distruttivi = false;
  /// The agents' shell runs in their own OS sandbox; nothing when the user
  /// never said, and the application then decides by what the machine has.
  std::optional<bool> sandbox = std::nullopt;
  /// How many queued branches are verified side by side, each on top of the
  /// ones before it; from drumo.toml alone, 1 when it does not say.
  int parallelo = 1;
  bool operator==(const ImpostazioniProgetto&) const = default;
};

/// What one rules file says; each rule absent when the file does not say.
struct Regole {
  std::optional<std::string> verifica;
  std::optional<std::vector<std::string>> riservati;
  std::optional<std::vector<std::string>> protetti;
  std::optional<double> budget;
  std::optional<bool> distruttivi = std::nullopt;
  /// A whole number from 1 up.
  std::optional<int> parallelo = std::nullopt;
  bool operator==(const Regole&) const = default;
};

namespace RegoleFile {
inline const std::string nome = "drumo.toml";
/// What the file says. `scartate`, when given, receives the rules the file
/// states with a value that reads as nothing (a budget that is no finite
/// number, a command without quotes), so that whoever shows the rules can say
/// which of them it could not use.
Regole leggi(std::string_view testo, std::vector<std::string>* scartate = nullptr);
std::string scrivi(const ImpostazioniProgetto& impostazioni);
}  // namespace RegoleFile

namespace Impostazioni {
/// The project's config.json entry merged with its drumo.toml.
/// `scartate` as in `RegoleFile::leggi`.
ImpostazioniProgetto leggi(const std::string& progetto, std::vector<std::string>* scartate = nullptr);
/// The project's config.json entry alone, without its rules file: what the
/// user set, to change one setting and keep the rest.
ImpostazioniProgetto configurate(const std::string& progetto);
/// The projects whose entry has the guard on, sorted.
std::vector<std::string> conGuardia();
/// Stores the settings as the project's entry; other entries and keys stay.
/// The read and the write happen under config.json's lock, as in `cambia`.
Dove::Cambio scrivi(const std::string& progetto, const ImpostazioniProgetto& impostazioni);
/// Changes the project's configured settings (as `configurate` reads them)
/// in one locked read-change-write of config.json, so that writers at once,
/// the panel, the command line and the agents' commands, lose nothing of one
/// another. A config.json that cannot be read is left as it was.
Dove::Cambio cambia(const std::string& progetto, const std::function<void(ImpostazioniProgetto&)>& cambia);

/// The project's entry of a config.json object, read leniently: a missing or
/// wrongly typed key gives its default.
ImpostazioniProgetto daConfig(const Json& configurazione, const std::string& progetto);
/// The rules a rules file states laid over the configured settings.
ImpostazioniProgetto unisci(ImpostazioniProgetto configurate, const Regole& regole);
}  // namespace Impostazioni

/// The JSON form for the application's use: all seven keys, required, and
/// "sandbox" when the user set it.
Json codifica(const ImpostazioniProgetto& impostazioni);
std::optional<ImpostazioniProgetto> decodificaImpostazioni(const Json& documento);
