// The registry kept between readings for a reader that asks again and again
// (the MCP server, once per request): decoded again only when it is another
// file.
#pragma once

#include "core/registro.h"
#include "core/sistema/descrittore.h"
#include "core/sistema/piattaforma.h"

#include <optional>
#include <string>

/// The registry of one path for a reader that asks again and again (the MCP
/// server, once per request), decoded again only when the path names another
/// file than last time or the file changed where it stands. Every writer
/// replaces the file whole, so a new registry is a new inode; the file last
/// decoded is kept open, so its inode cannot pass to a newer file, and the
/// same device and inode with the same size and times is that very file,
/// unchanged. It never answers from a file the path no longer names.
class RegistroRicordato {
public:
  RegistroRicordato() = default;
  RegistroRicordato(const RegistroRicordato&) = delete;
  RegistroRicordato& operator=(const RegistroRicordato&) = delete;

  /// As leggiRegistro(percorso), valid until the next call.
  const std::optional<Registro>& leggi(const std::string& percorso);
  /// Which reading `leggi` last answered from: a new number each time the
  /// file is decoded again, so what was computed from the registry can be
  /// kept under it.
  unsigned long long versione() const { return versione_; }

private:
  void dimentica();
  Sistema::Descrittore fd_;
  Piattaforma::IdentitaFile identita_;
  std::optional<Registro> registro_;
  unsigned long long versione_ = 0;
};
