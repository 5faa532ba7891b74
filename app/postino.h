// Team mode on the wire. For each project in team mode a thread of its own
// pushes this machine's document (and the agent branches that moved) to the
// project's remote and fetches the teammates' documents, so that no pass of
// the application ever waits for the network.
#pragma once

#include "app/squadra.h"
#include "core/avvisi.h"
#include "core/mondo.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Squadra {

/// This machine's name, from DRUMO_MACCHINA or the host name.
Macchina macchina();

/// What a pass hands over for one project in team mode.
struct Lettera {
  std::string radice;
  std::string nome;
  std::string tronco;
  std::string macchina;
  /// This machine's document, to publish; its sessions' branches are pushed
  /// to the remote when their tips move.
  Documento documento;
};

/// The remote team mode talks to: the remote of the trunk's upstream, origin
/// when the trunk has none; nothing when the project has no such remote.
struct Remoto {
  std::string nome;
  std::string url;
  std::string urlPush;
};
std::optional<Remoto> remotoDi(const std::string& radice, const std::string& tronco, Mondo& mondo = mondoReale());

/// Where the documents of a project are kept on this machine: a bare
/// repository of Drumo's own under the data folder, so the project's own
/// repository never fills with the unreachable commits of replaced documents.
std::string cartellaDocumenti(const std::string& radice);

/// What team mode's thread remembers of one project between its rounds: all
/// that the decision of a round reads besides the document and the clock.
struct Ricordi {
  /// The document last published, and its commit.
  std::optional<Documento> pubblicato;
  std::string commitPubblicato;
  /// Moments on the monotonic clock, far back until the first try.
  double ultimaPubblicazione = -1e9;
  double ultimoTentativo = -1e9;
  double ultimaLettura = -1e9;
  /// The last publication did not reach the remote, or the remote refused it.
  bool tentativoFallito = false;
  /// Why the last push failed, "" when it did not.
  std::string erroreSpinta;
  /// Branch -> the tip pushed (or refused): not pushed again until it moves.
  std::map<std::string, std::string> spinti;
  /// A teammate's branch -> the tip fetched for.
  std::map<std::string, std::string> cercati;
  /// Machine -> its document's commit and the document, nothing when it
  /// could not be taken: each commit is read once.
  std::map<std::string, std::pair<std::string, std::optional<Documento>>> letti;
  /// Whether the remote answered the last fetch; nothing before the first.
  std::optional<bool> inRete;
};

/// One act of a round.
struct Atto {
  enum class Tipo {
    /// Pushes `rami`, then the document.
    pubblica,
    /// Fetches the teammates' documents, then the branches they name.
    leggi,
  };
  Tipo tipo = Tipo::leggi;
  /// The agent branches that moved, branch -> tip, pushed before the
  /// document so that a teammate who reads of a commit can fetch it.
  std::map<std::string, std::string> rami;
  bool operator==(const Atto&) const = default;
};

/// What a round does now, in order, from what the thread remembers, the
/// document to publish and the monotonic clock alone: publish when the
/// document says something new, a branch moved, or `ogniPubblicazione`
/// passed; read every `ogniLettura`. After a failed publication the next try
/// comes with the next reading, which tells whether the remote answers at
/// all. Empty: nothing to do yet.
std::vector<Atto> daFare(const Ricordi& ricordi, const Documento& documento, double monotono);

/// The teammates' branches to fetch after a reading, branch -> tip, in the
/// order of the refspecs: a session's of a document younger than
/// `vitaDocumento` at `ora` (the wall clock: a document's moment is its
/// writer's), not one of this machine's own (`nostri`), whose tip is neither
/// the remote-tracking one here (`qui`) nor one fetched for already.
std::vector<std::pair<std::string, std::string>> ramiDaCercare(const Ricordi& ricordi,
                                                               const std::map<std::string, std::string>& nostri,
                                                               const std::map<std::string, std::string>& qui,
                                                               double ora);

class Postino {
public:
  struct Voci {
    /// A fault to tell the person once, under a key (the caller says each key once).
    std::function<void(const std::string& chiave, const std::string& testo)> riferisci;
    /// The fault under this key is over.
    std::function<void(const std::string& chiave)> dimentica;
    /// A notification.
    std::function<void(const Avviso&)> avvisa;
  };

  /// Every git command, and every moment, comes from `mondo`.
  explicit Postino(Voci voci, Mondo& mondo = mondoReale());
  /// Stops every thread and waits for it: a call to the remote under way
  /// is stopped at once, not at its limit.
  ~Postino();
  Postino(const Postino&) = delete;
  Postino& operator=(const Postino&) = delete;

  /// Hands over what this machine has now for the project; the project's
  /// thread starts on first use. Returns at once.
  void consegna(const Lettera& lettera);
  /// The teammates' documents last read for the project, whatever their age.
  std::vector<Documento> posta(const std::string& radice);
  /// Stops the threads of the projects not named, without waiting for them
  /// (a call to the remote under way is stopped at once).
  void tieni(const std::set<std::string>& radici);

private:
  struct Sportello;
  /// The thread of one project: a round whenever a letter came or a
  /// quarter of a second passed, until it is stopped.
  void lavora(Sportello& s);
  /// One round: what `daFare` says, then the acts.
  void giro(Sportello& s, const Lettera& lettera);

  Voci voci_;
  Mondo& mondo_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Sportello>> sportelli_;
  std::vector<std::unique_ptr<Sportello>> chiusi_;
};

}  // namespace Squadra
