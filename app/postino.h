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
  /// Waits for the git commands under way (each ends within `limiteRete`).
  ~Postino();
  Postino(const Postino&) = delete;
  Postino& operator=(const Postino&) = delete;

  /// Hands over what this machine has now for the project; the project's
  /// thread starts on first use. Returns at once.
  void consegna(const Lettera& lettera);
  /// The teammates' documents last read for the project, whatever their age.
  std::vector<Documento> posta(const std::string& radice);
  /// Stops the threads of the projects not named, without waiting for them.
  void tieni(const std::set<std::string>& radici);

private:
  struct Sportello;
  void lavora(Sportello& s);

  Voci voci_;
  Mondo& mondo_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Sportello>> sportelli_;
  std::vector<std::unique_ptr<Sportello>> chiusi_;
};

}  // namespace Squadra
