// The registry: the shared picture of every watched project, as the desktop
// application writes it to registro.json, and its strict JSON form.
#pragma once

#include "core/json.h"
#include "core/lettore_json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class StatoSessione { lavora, fermo, pronto, inCoda, unito, daSistemare };

/// The raw string of a state is its case name, exactly.
std::string_view testoStato(StatoSessione stato);
std::optional<StatoSessione> statoDa(std::string_view testo);

struct Scontro {
  std::string con;
  /// Empty when the merge worked and the verification failed after it.
  std::vector<std::string> file;
  bool operator==(const Scontro&) const = default;
};

struct Sessione {
  std::string id;
  std::string ramo;
  std::string cartella;
  std::string radice;
  StatoSessione stato = StatoSessione::lavora;
  int64_t eta = 0;
  std::vector<std::string> file;
  std::vector<std::string> sporchi;
  std::string nota;
  std::optional<Scontro> scontro = std::nullopt;
  std::string remoto = "";
  std::string testa = "";
  /// Why the agent waits for the person ("chiede un permesso", "ha finito il
  /// turno"); absent while it does not.
  std::optional<std::string> aspetta = std::nullopt;
  bool operator==(const Sessione&) const = default;
};

struct Sovrapposizione {
  std::string file;
  std::vector<std::string> rami;
  bool operator==(const Sovrapposizione&) const = default;
};

struct ScontroPrevisto {
  std::vector<std::string> rami;
  std::vector<std::string> file;
  bool operator==(const ScontroPrevisto&) const = default;
};

struct Cicatrice {
  std::string file;
  int64_t volte = 0;
  double ultimo = 0;
  std::vector<std::string> rami;
  bool operator==(const Cicatrice&) const = default;
};

struct Prenotazione {
  std::string ramo;
  std::vector<std::string> file;
  double quando = 0;
  bool operator==(const Prenotazione&) const = default;
};

struct Verifica {
  std::string comando;
  std::string esito;
  double quando = 0;
  std::string uscita;
  bool operator==(const Verifica&) const = default;
};

/// The holder of a project's semaphore; also the content of a semaphore file.
struct Lanterna {
  std::string ramo;
  std::string cosa;
  double quando = 0;
  int32_t pid = 0;
  bool operator==(const Lanterna&) const = default;
};

struct ProgettoRegistro {
  std::string nome;
  std::string tronco;
  bool guardia = false;
  std::vector<Sessione> sessioni;
  std::vector<Sovrapposizione> sovrapposizioni;
  std::vector<std::string> coda;
  std::vector<std::string> raccolta;
  std::vector<ScontroPrevisto> previsti = {};
  std::vector<Cicatrice> cicatrici = {};
  std::vector<std::string> riservati = {};
  std::optional<Lanterna> semaforo = std::nullopt;
  std::vector<Prenotazione> prenotazioni = {};
  std::optional<Verifica> verifica = std::nullopt;
  double budget = 0;
  double spesaOggi = 0;
  std::vector<std::string> cartelle = {};
  std::vector<std::string> annullabile = {};
  /// The project lets agents throw away their own uncommitted work
  /// (distruttivi = true in drumo.toml); absent means no.
  std::optional<bool> distruttivi = std::nullopt;
  bool operator==(const ProgettoRegistro&) const = default;
};

struct Registro {
  double aggiornato = 0;
  /// Keyed by the project's main folder path, without a trailing "/".
  std::map<std::string, ProgettoRegistro> progetti;
  bool operator==(const Registro&) const = default;
};

/// Strict decoding: a missing key, a null, a wrong type, a fraction where an
/// integer belongs, an integer out of range or an unknown state makes the
/// whole document fail. Unknown keys are ignored. The registry is decoded
/// value by value as it is read: no tree of the document is built.
std::optional<Registro> decodificaRegistro(std::string_view testo);
/// The same straight from a reader, which must be at the start of its text.
std::optional<Registro> decodificaRegistro(LettoreJson& lettore);
/// As strict, for a reader that asks about one file only, named `nome`
/// (its last path component): every session's lists `file` and `sporchi`
/// keep only their first entry and the entries whose last component is
/// `nome`, so a registry of a hundred thousand paths costs no string for
/// each. Everything else decodes in full.
std::optional<Registro> decodificaRegistroPer(std::string_view testo, std::string_view nome);
/// A semaphore file's content, as strictly.
std::optional<Lanterna> decodificaLanterna(std::string_view testo);

/// Every required key is written; absent optional records are left out.
Json codifica(const Registro& registro);
Json codifica(const ProgettoRegistro& progetto);
Json codifica(const Lanterna& lanterna);
Json codifica(const Prenotazione& prenotazione);

/// The registry in registro.json of the data folder, or nothing when the file
/// is missing, unreadable or does not decode. Never prints, never throws.
std::optional<Registro> leggiRegistro();
std::optional<Registro> leggiRegistro(const std::string& percorso);
/// As decodificaRegistroPer, from the file.
std::optional<Registro> leggiRegistroPer(const std::string& percorso, std::string_view nome);
