// What the application remembers that git cannot tell: branches that failed
// to merge or verify, the scars of files that conflicted, the last
// verification, predicted conflicts by pair of tips; and the spending ledger.
#pragma once

#include "core/dove.h"
#include "core/registro.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Fallito {
  /// The moment of the declaration that failed: the branch is tried again only
  /// once it is declared anew.
  double dichiarato = 0;
  Scontro scontro;
  bool operator==(const Fallito&) const = default;
};

/// What a ready declaration covers: the branch's head when it was declared.
/// Commits made after it wait for a declaration of their own.
struct Dichiarazione {
  double quando = 0;
  std::string testa;  // "" when git could not tell
  bool operator==(const Dichiarazione&) const = default;
};

/// The trunk could not be brought into the collection: tried again only once
/// the trunk or the collection has moved.
struct TroncoFermo {
  std::string tronco;    // the trunk's tip that was tried
  std::string raccolta;  // the collection's tip it was tried on
  Scontro scontro;       // `con` is the trunk; no files when only the verification failed
  bool operator==(const TroncoFermo&) const = default;
};

struct StatoProgetto {
  std::map<std::string, Fallito> falliti;
  /// Branch -> the declaration the application has seen.
  std::map<std::string, Dichiarazione> dichiarati;
  std::optional<TroncoFermo> tronco;
  std::vector<Cicatrice> cicatrici;
  std::optional<Verifica> verifica;
  /// Key: the two tip commits, sorted, joined by a space; value: the files
  /// that would conflict (empty: the pair merges cleanly).
  std::map<std::string, std::vector<std::string>> previsti;
  bool operator==(const StatoProgetto&) const = default;
};

namespace StatoApp {

/// applicazione.json in the data folder.
std::string file();
StatoProgetto leggi(const std::string& progetto);
/// A locked read-change-write of one project's state; a file that cannot be
/// read is left as it was.
Dove::Cambio cambia(const std::string& progetto, const std::function<void(StatoProgetto&)>& cambia);

StatoProgetto decodifica(const Json& oggetto);
Json codifica(const StatoProgetto& stato);

}  // namespace StatoApp

namespace Spese {

/// spese.json in the data folder: per project, dollars per UTC day.
std::string file();
/// The UTC day of a moment, as "YYYY-MM-DD".
std::string giorno(double ora);
Dove::Cambio aggiungi(const std::string& progetto, double dollari, double ora);
double oggi(const std::string& progetto, double ora);

}  // namespace Spese
