// The panel: DrumoApp's window as a page served on this machine only, at
// 127.0.0.1, to whoever holds its address with the random token in it. It
// shows the watched projects live and acts on them through the same
// functions as DrumoApp's commands.
#pragma once

#include "core/registro.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

/// The port asked for when none is given.
inline constexpr int portaPannello = 7420;

class Pannello {
public:
  /// Serves on `porta` or, when it is taken, on the next free one of the
  /// twenty that follow; 0 lets the system choose. Writes the address to
  /// pannello.url in the data folder (mode 0600). Nothing when no port
  /// could be had or the random source failed, and then `errore` says why.
  static std::unique_ptr<Pannello> avvia(int porta, std::string& errore);

  /// Stops serving and removes pannello.url, when it is still ours.
  ~Pannello();
  Pannello(const Pannello&) = delete;
  Pannello& operator=(const Pannello&) = delete;

  /// The address to open, token included (another one once the token changed).
  std::string indirizzo() const;
  int porta() const;

  /// Called after every action, so the application's pass can come sooner.
  void quandoAgisce(std::function<void()> sveglia);
  /// A pass has just written `registro`: the page shows it from now on,
  /// without reading back the file, and its other sources (settings,
  /// journals, the verifications running) are read again now; the change
  /// goes out on the streams. Safe from any thread. Until a pass hands one
  /// over (null), the panel reads the registry's file itself, when it
  /// changes and every five seconds.
  void aggiorna(std::shared_ptr<const Registro> registro);

  struct Dentro;

private:
  explicit Pannello(std::unique_ptr<Dentro> dentro);
  std::unique_ptr<Dentro> d_;
};

/// pannello.url in the data folder.
std::string fileIndirizzoPannello();

/// pannello.gettone in the data folder: the panel's token, kept across
/// restarts so that an open page reconnects to a DrumoApp started again.
std::string fileGettonePannello();

/// The token in pannello.gettone, fixed to mode 0600; a new one, written
/// there (0600), when the file holds none or `nuovo` asks for it. A running
/// panel takes a new token within a second and refuses the old one from
/// then on. "" when the system's random source failed.
std::string gettonePannello(bool nuovo = false);

/// The line DrumoApp prints at start. On a terminal, the address with its
/// token; anywhere else (a service's log, a file) the token stays out of it
/// and the line says where the whole address is.
std::string lineaPannello(const std::string& indirizzo, bool terminale);

/// The address of a panel that answers now, read from pannello.url and
/// asked over HTTP; nothing when no DrumoApp serves it.
std::optional<std::string> pannelloVivo();
