#include "core/registro_ricordato.h"

#include "core/lettore_json.h"
#include "core/sistema/file.h"

#include <utility>

void RegistroRicordato::dimentica() {
  fd_.chiudi();
  registro_.reset();
}

const std::optional<Registro>& RegistroRicordato::leggi(const std::string& percorso) {
  const auto adesso = Piattaforma::identita(percorso);
  if (fd_ && adesso == identita_) return registro_;
  dimentica();
  ++versione_;
  if (!adesso || !adesso->regolare) return registro_;
  // The identity of the file opened, not of the path looked at a moment ago.
  Piattaforma::IdentitaFile prima;
  Sistema::Descrittore fd = Sistema::apriFileRegolare(percorso, &prima);
  if (!fd) return registro_;
  LettoreJson lettore(fd.fd());
  registro_ = decodificaRegistro(lettore);
  // A file changed while it was read is read again next time.
  if (Piattaforma::identita(fd.fd()) == prima) {
    fd_ = std::move(fd);
    identita_ = prima;
  }
  return registro_;
}
