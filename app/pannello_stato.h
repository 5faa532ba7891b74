// What the panel's page shows, as one JSON document: every watched project
// with the widget's colour and line, its sessions with their ages in words,
// its queue, collection, conflicts, reservations, semaphore, spending and
// rules. Built by a pure function from what was read, so the page only
// lays out text and never computes Drumo's own words.
#pragma once

#include "core/impostazioni.h"
#include "core/json.h"
#include "core/registro.h"
#include "core/sistema/piattaforma.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

/// Everything the page shows, as read at one moment.
struct FontiPannello {
  std::optional<Registro> registro;
  /// Per watched project (config.json's entries): its settings merged with
  /// its rules file.
  std::map<std::string, ImpostazioniProgetto> impostazioni;
  /// Per project, the journal's latest events, oldest first, when there is one.
  std::map<std::string, Json> diario;
  /// Per project, the verifications running now (`Candidati::leggi`'s "inCorso").
  std::map<std::string, Json> inCorso;
  /// Whether the agents' sandbox can run on this machine: a project's
  /// switch when the user never set it.
  bool sandboxQui = false;
  /// Per session folder whose settings are Drumo's: whether its agent runs
  /// in its own sandbox.
  std::map<std::string, bool> sandbox;
  /// Per project, the journal's last 20 verifications, oldest first.
  std::map<std::string, Json> verifiche;
  double adesso = 0;
};

/// The document the page renders. Projects in the widget's order (by name);
/// a watched project that the registry does not hold yet is listed with its
/// settings and "registrato" false.
Json statoPannello(const FontiPannello& fonti);

/// Each project's latest journal events, read again only when its file
/// changed: the panel looks four times a second, a journal changes a few
/// times an hour. Safe to use from several threads.
class DiariLetti {
public:
  /// Oldest first; null when the project has no journal.
  Json di(const std::string& progetto);
  /// The last 20 verifications of the whole journal, oldest first.
  Json verifiche(const std::string& progetto);

  static constexpr size_t verificheTenute = 20;

private:
  struct Letto {
    Piattaforma::IdentitaFile identita;
    Json eventi;
    Json verifiche;
  };
  Letto& letto(const std::string& progetto, const Piattaforma::IdentitaFile& identita);
  std::mutex mutex_;
  std::map<std::string, Letto> letti_;
};

/// Reads config.json and each project's rules file now, the journals
/// through `diari`, and the registry from its file unless `registro` hands
/// it over (the one the application's pass has just written).
FontiPannello leggiFontiPannello(double adesso, DiariLetti& diari, std::shared_ptr<const Registro> registro = nullptr);

/// "tra 5 minuti", "tra 11 ore": how long until a moment, for expiries.
std::string traQuanto(int64_t secondi);
