// Team mode, the pure part: the machine's name, the small document a machine
// publishes of its sessions and reservations, its text form, and how the
// teammates' documents join a project's entry. No files, no processes.
#pragma once

#include "core/registro.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Squadra {

/// The version of the document's format; a document of another version is
/// not read.
inline constexpr int64_t versione = 1;
/// A teammate's sessions leave the registry this long after its last document.
inline constexpr double vitaDocumento = 600;
/// A machine publishes at least this often, changed or not, so teammates can
/// tell it is alive.
inline constexpr double ogniPubblicazione = 60;
/// The teammates' documents are fetched at most this often.
inline constexpr double ogniLettura = 5;
/// A larger document is not read.
inline constexpr size_t massimoDocumento = 1 << 20;
/// Every git command that talks to the remote is killed after this long.
inline constexpr double limiteRete = 15;
/// Where each machine's document lives on the remote: this, then its name.
inline constexpr std::string_view prefissoRef = "refs/drumo/squadra/";
/// The only file of a document's commit.
inline constexpr std::string_view nomeFile = "squadra.json";

/// One of this machine's sessions as its teammates see it.
struct SessioneCompagna {
  std::string ramo;
  StatoSessione stato = StatoSessione::lavora;
  /// What the branch changes against the trunk, committed: what a teammate's
  /// git diff of the pushed branch shows.
  std::vector<std::string> file;
  std::string nota;
  /// Seconds since the session's last activity, at the document's `quando`.
  int64_t eta = 0;
  std::string testa;
  bool operator==(const SessioneCompagna&) const = default;
};

struct Documento {
  std::string macchina;
  /// When the machine wrote it, by its own clock.
  double quando = 0;
  std::vector<SessioneCompagna> sessioni;
  std::vector<Prenotazione> prenotazioni;
  bool operator==(const Documento&) const = default;
};

/// The machine's name, or why there is none.
struct Macchina {
  std::string nome;
  /// Empty when `nome` is good; else the message for the person.
  std::string errore;
};

/// True for 1 to 64 ASCII letters, digits, "-" and "_".
bool nomeValido(std::string_view nome);

/// The name from DRUMO_MACCHINA when set and not empty (`variabile`, null
/// when unset), else from the host name up to its first "." (a host name
/// such as ufficio.local names the machine ufficio).
Macchina macchinaDa(const char* variabile, std::string_view host);

/// This machine's document for the project entry built from local git: its
/// local sessions (not on the trunk) and its reservations.
Documento documento(const std::string& macchina, double ora, const ProgettoRegistro& voce);

/// The two documents say the same, leaving aside when they were written and
/// how old their sessions are: a change worth publishing at once.
bool stessoContenuto(const Documento& a, const Documento& b);

/// The document's text: compact JSON with sorted keys.
std::string codifica(const Documento& documento);

/// The document read from its text; `macchina` is the name its ref carries,
/// which the document must name too.
struct Lettura {
  std::optional<Documento> documento;
  /// Why it was not read, for the person.
  std::string errore;
};
Lettura decodifica(std::string_view testo, std::string_view macchina);

/// A document dated later than this after the reader's clock is not taken,
/// as the guard allows a registry's stamp no more than this much ahead.
inline constexpr double anticipoMassimo = 5;

/// Why a well-formed document cannot be what a teammate's Drumo sent, at `ora`
/// for a project on trunk `tronco`: it or one of its reservations dated
/// beyond `anticipoMassimo` in the future (it would live until then), or a
/// session or reservation in the name
/// of the trunk or the collection branch, which no Drumo publishes. "" when
/// it can be taken.
std::string scartato(const Documento& documento, std::string_view tronco, double ora);

/// A branch name that may go into a refspec and a message as it is (what
/// git check-ref-format accepts, and no leading "-").
bool ramoAccettabile(std::string_view ramo);

/// What joining the teammates' documents left out: the branches a teammate
/// also uses on this machine, by machine.
using RamiDoppi = std::map<std::string, std::vector<std::string>>;

/// Adds to the entry the sessions and the reservations of every document
/// younger than `vitaDocumento` at `ora` that is not `scartato`, except this
/// machine's own: each
/// session with `remoto` its machine's name, its age grown by the document's
/// age. A teammate's entries never replace local ones: a branch already in
/// the entry (a local session or reservation, or an earlier machine's in name
/// order) is left out and reported. The overlaps are computed again.
RamiDoppi unisci(ProgettoRegistro& voce, const std::vector<Documento>& documenti, const std::string& macchina,
                 double ora);

/// One line of `git push --porcelain`: the ref on the remote, and whether it
/// now holds what was pushed.
struct EsitoRef {
  std::string ref;
  bool ok = false;
  /// git's words, for a refusal.
  std::string motivo;
  bool operator==(const EsitoRef&) const = default;
};
std::vector<EsitoRef> esitiPush(std::string_view uscita);

/// The blob of a document's commit from `git ls-tree -l <commit>`: its id and
/// size when the tree holds exactly the one file, else nothing.
struct FileDocumento {
  std::string id;
  uint64_t dimensione = 0;
  bool operator==(const FileDocumento&) const = default;
};
std::optional<FileDocumento> fileDocumento(std::string_view elenco);

}  // namespace Squadra
