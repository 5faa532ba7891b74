// What a pass of DrumoApp decides from a project's snapshot: the sessions
// it shows the collector, the registry entry, the predicted conflicts to ask
// git about, what to merge, what to say, what to do with the git hooks. Pure
// functions of their inputs: no file, no process, no clock.
#pragma once

#include "app/istantanea.h"
#include "app/unione.h"
#include "core/raccoglitore.h"
#include "core/registro.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Decisioni {

/// The agents' sessions among the worktrees: neither a bare entry nor the
/// collection's own worktree or branch; the age from each one's activity.
std::vector<SessioneVista> viste(const std::string& radice, const std::vector<Worktree>& worktree,
                                 const std::map<std::string, double>& attivita, double ora);

/// The moment of a branch's current ready declaration in the project's
/// object of the ready store; 0 when there is none.
double dichiarato(const Json& pronti, const std::string& ramo);

/// Two live, unmerged branches that change a common file: a prediction to
/// make, keyed by their two tips.
struct Coppia {
  std::string chiave;  // the two tips, sorted, joined by a space
  std::string ramoA, ramoB;
  std::string testaA, testaB;
  bool operator==(const Coppia&) const = default;
};
/// The pairs to predict, each branch once, in session order.
std::vector<Coppia> coppie(const ProgettoRegistro& voce);

struct Previsioni {
  std::vector<ScontroPrevisto> previsti;
  /// The predictions to remember: the pairs of this pass only.
  std::map<std::string, std::vector<std::string>> cache;
};
/// The predicted conflicts of the pairs, from what was remembered and, for
/// the rest, what git said; a pair git could not tell about is left out.
Previsioni previsioni(const std::vector<Coppia>& coppie,
                      const std::map<std::string, std::vector<std::string>>& ricordati,
                      const std::map<std::string, std::optional<std::vector<std::string>>>& chiesti);

/// The project's registry entry without its predicted conflicts.
ProgettoRegistro voceSenzaPrevisti(const IstantaneaProgetto& istantanea);

enum class AzioneHook { niente, installa, togli };
/// The git hooks guard follows the project's setting.
AzioneHook hook(bool voluti, bool installati);

struct Decisione {
  ProgettoRegistro voce;
  /// The predictions to remember, when they differ from the remembered ones.
  std::optional<std::map<std::string, std::vector<std::string>>> previsti;
  AzioneHook hook = AzioneHook::niente;
  /// What waits for its merge, in queue order.
  std::vector<std::string> daUnire;
};
Decisione decidi(const IstantaneaProgetto& istantanea);

/// The application's state after one merge attempt of a branch declared at `quando`.
void registraUnione(StatoProgetto& stato, const std::string& ramo, double quando, const Unione::Esito& esito,
                    double ora);

/// The line said after one merge attempt; "" when there is nothing to say.
std::string annuncioUnione(const std::string& ramo, const std::string& progetto, const Unione::Esito& esito);

}  // namespace Decisioni
