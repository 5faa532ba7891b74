#include "core/registro_ricordato.h"

#include "core/lettore_json.h"
#include "core/sistema/file.h"

#include <fcntl.h>
#include <unistd.h>

RegistroRicordato::~RegistroRicordato() { dimentica(); }

void RegistroRicordato::dimentica() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  registro_.reset();
}

const std::optional<Registro>& RegistroRicordato::leggi(const std::string& percorso) {
  const auto adesso = Piattaforma::identita(percorso);
  if (fd_ >= 0 && adesso == identita_) return registro_;
  dimentica();
  ++versione_;
  if (!adesso || !adesso->regolare) return registro_;
  int fd = Sistema::apriFileRegolare(percorso).rilascia();
  if (fd < 0) return registro_;
  // The identity of the file opened, not of the path looked at a moment ago.
  const auto prima = Piattaforma::identita(fd);
  if (!prima || !prima->regolare) {
    close(fd);
    return registro_;
  }
  LettoreJson lettore(fd);
  registro_ = decodificaRegistro(lettore);
  // A file changed while it was read is read again next time.
  if (Piattaforma::identita(fd) == prima) {
    fd_ = fd;
    identita_ = *prima;
  } else {
    close(fd);
  }
  return registro_;
}
