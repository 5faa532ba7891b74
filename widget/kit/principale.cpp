#include "widget/kit/principale.h"

#include "core/sistema/file.h"
#include "widget/kit/terminale.h"

#include <algorithm>

namespace Kit {

int eseguiWidget(const Estensione& estensione, const OpzioniOspite& opzioni, Orologio& orologio,
                 std::ostream& out, std::ostream& err) {
  const auto& famiglie = estensione.famiglie;
  if (std::find(famiglie.begin(), famiglie.end(), opzioni.famiglia) == famiglie.end()) {
    err << "DrumoWidget: il widget non ha la misura " << nomeFamiglia(opzioni.famiglia) << "\n";
    return 1;
  }
  using U = OpzioniOspite::Uscita;
  if (opzioni.uscita != U::terminale && !opzioni.disegnatore) {
    err << "DrumoWidget: questo programma non disegna immagini\n";
    return 1;
  }
  Dimensioni misura = dimensioni(opzioni.famiglia);
  bool fallito = false;
  int righeScritte = 0;
  auto mostra = [&](const Nodo& vista) {
    if (fallito) return;
    if (opzioni.uscita == U::terminale) {
      // A redraw goes over the panel drawn before.
      if (righeScritte > 0) out << "\x1b[" << righeScritte << "F";
      std::string p = pannello(vista, misura);
      out << p << std::flush;
      righeScritte = int(std::count(p.begin(), p.end(), '\n'));
      return;
    }
    std::string dati =
        opzioni.uscita == U::png ? opzioni.disegnatore->png(vista, misura) : opzioni.disegnatore->svg(vista, misura);
    if (dati.empty() || !Sistema::scriviAtomico(opzioni.file, dati)) {
      err << "DrumoWidget: non riesco a scrivere " << opzioni.file << "\n";
      fallito = true;
    }
  };
  if (opzioni.anteprima) {
    mostra(estensione.anteprima(opzioni.famiglia));
    return fallito ? 1 : 0;
  }
  // A file that cannot be written stops the host at its next wait.
  struct Guardiano : Orologio {
    Orologio& o;
    const bool& fallito;
    Guardiano(Orologio& o, const bool& f) : o(o), fallito(f) {}
    double adesso() override { return o.adesso(); }
    Risveglio attendi(double quando) override { return fallito ? Risveglio::basta : o.attendi(quando); }
  } guardiano(orologio, fallito);
  ospita([&] { return estensione.timeline(opzioni.famiglia); }, mostra, guardiano, opzioni.unaVolta);
  return fallito ? 1 : 0;
}

}  // namespace Kit
