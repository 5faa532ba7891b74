// What a pass of DrumoApp decides from a project's snapshot: the sessions
// it shows the collector, the registry entry, the predicted conflicts to ask
// git about, what to merge, what to say, what to do with the git hooks. Pure
// functions of their inputs: no file, no process, no clock.
#pragma once

#include "app/istantanea.h"
#include "app/unione.h"
#include "core/avvisi.h"
#include "core/raccoglitore.h"
#include "core/registro.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Decisioni {

/// The items as a message lists them: joined by ", ".
std::string elencati(const std::vector<std::string>& voci);

/// The agents' sessions among the worktrees: neither a bare entry nor the
/// collection's own worktree or branch; the age from each one's activity.
std::vector<SessioneVista> viste(const std::string& radice, const std::vector<Worktree>& worktree,
                                 const std::map<std::string, double>& attivita, double ora);

/// The moment of a branch's current ready declaration in the project's
/// object of the ready store; 0 when there is none.
double dichiarato(const Json& pronti, const std::string& ramo);

/// Branch -> moment of each ready declaration of the project's object of
/// the ready store.
std::map<std::string, double> momenti(const Json& pronti);

/// The head a branch had at `quando`, from its reflog as `log -g
/// --format=%H %gD --date=unix` prints it (newest first); "" when the reflog
/// has nothing that old.
std::string testaAl(std::string_view reflog, double quando);

/// What each current declaration covers: the commit it names, else the head
/// the application saw with it, else the one its reflog had at its moment,
/// else the branch's tip.
std::map<std::string, Dichiarazione> dichiarazioni(const IstantaneaProgetto& istantanea);

/// Two live, unmerged branches that change a common file: a prediction to
/// make, keyed by their two tips.
struct Coppia {
  std::string chiave;  // the two tips, sorted, joined by a space
  std::string ramoA, ramoB;
  std::string testaA, testaB;
  bool operator==(const Coppia&) const = default;
};
/// The pairs to predict, each branch once, in session order; two
/// teammates' branches are their own business and make no pair here.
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

/// Why a session waits, in the words of its `aspetta`: "chiede un permesso",
/// "ti fa una domanda", "aspetta sul prompt", "ha finito il turno".
std::string perche(const std::string& codice);

/// Marks the sessions that wait for the person (`aspetta`), from attese.json's
/// entries: an entry belongs to the session its hook named, else to the one
/// whose folder holds its folder. A session whose files changed after the
/// wait began (`attivita`) has gone on without a hook saying so.
void segnaAttese(ProgettoRegistro& voce, const Json& attese, const std::map<std::string, double>& attivita);

/// The project's registry entry without its predicted conflicts, from what
/// this machine has alone.
ProgettoRegistro voceLocale(const IstantaneaProgetto& istantanea);

/// Team mode is on for the project, and this machine has a name for it.
bool inSquadra(const IstantaneaProgetto& istantanea);

/// The project's registry entry without its predicted conflicts: the local
/// one and, in team mode, the teammates' sessions and reservations.
ProgettoRegistro voceSenzaPrevisti(const IstantaneaProgetto& istantanea);

enum class AzioneHook { niente, installa, togli };
/// The git hooks guard follows the project's setting.
AzioneHook hook(bool voluti, bool installati);

/// One declared commit to merge.
struct DaUnire {
  std::string ramo;
  double quando = 0;
  std::string testa;  // "" merges the branch's tip
  bool operator==(const DaUnire&) const = default;
};

struct Decisione {
  ProgettoRegistro voce;
  /// The declarations to remember, when they differ from the remembered ones.
  std::optional<std::map<std::string, Dichiarazione>> dichiarati;
  /// The journal's events of the pass, each its type and its fields: a
  /// "dichiarazione" for each declaration seen for the first time, with its
  /// branch, its note and the head it covers.
  std::vector<std::pair<std::string, Json>> eventi;
  /// The faults to say once, each after the key that keeps it from being
  /// said again: the rules of drumo.toml that cannot be used, the teammates'
  /// branches named like another's.
  std::vector<std::pair<std::string, std::string>> daDire;
  /// The predictions to remember, when they differ from the remembered ones.
  std::optional<std::map<std::string, std::vector<std::string>>> previsti;
  AzioneHook hook = AzioneHook::niente;
  /// Bring the trunk into the collection first; the two tips it is tried on.
  bool tronco = false;
  std::string puntaTronco, puntaRaccolta;
  /// The trunk is in the collection again: forget that it could not be brought in.
  bool troncoRiunito = false;
  /// What waits for its merge, in queue order.
  std::vector<DaUnire> daUnire;
  /// The command each merge runs as its verification ("" none), from the
  /// settings the snapshot read.
  std::string verifica;
  /// How many queued branches are verified side by side, from the settings.
  size_t parallelo = 1;
  /// In team mode: this machine's document, to publish.
  std::optional<Squadra::Documento> documento;
};
Decisione decidi(const IstantaneaProgetto& istantanea);

/// The application's state after one merge attempt of a branch declared at `quando`.
void registraUnione(StatoProgetto& stato, const std::string& ramo, double quando, const Unione::Esito& esito,
                    double ora);

/// The application's state after one attempt to bring the trunk, at tip
/// `puntaTronco`, into the collection at tip `puntaRaccolta`.
void registraTronco(StatoProgetto& stato, const std::string& tronco, const std::string& puntaTronco,
                    const std::string& puntaRaccolta, const Unione::Esito& esito, double ora);

/// The line said after bringing the trunk into the collection; "" when there is nothing to say.
std::string annuncioTronco(const std::string& tronco, const std::string& progetto, const Unione::Esito& esito);

/// The journal's events of one merge attempt of `testa` of `ramo` (of the
/// trunk when `tronco`), in order: the verification, then the merge or the
/// conflict. Each is its type and its fields.
std::vector<std::pair<std::string, Json>> eventiUnione(const std::string& ramo, const std::string& testa,
                                                       const Unione::Esito& esito, bool tronco);

/// The notifications of the change from `prima` to `dopo`, as `avvisi`
/// gives them and in its order, each with the registry key of its project.
std::vector<std::pair<std::string, Avviso>> avvisiPerProgetto(const Registro& prima, const Registro& dopo);

/// How long a notification, once shown, is not shown again: an overlap that
/// comes and goes as branches merge is said once, not on every return.
inline constexpr double silenzioAvviso = 600;

/// Notification key -> when it was last shown, from a project's journal
/// events (the "avviso" ones not marked "ripetuto").
std::map<std::string, double> avvisiDetti(const std::vector<Json>& eventi);

/// Whether a notification with `chiave` was shown within `silenzioAvviso`
/// seconds before `ora`.
bool ripetuto(const std::map<std::string, double>& detti, const std::string& chiave, double ora);

/// The line said after one merge attempt; "" when there is nothing to say.
std::string annuncioUnione(const std::string& ramo, const std::string& progetto, const Unione::Esito& esito);

}  // namespace Decisioni
