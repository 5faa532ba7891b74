#include "app/istantanea.h"

#include "app/decisioni.h"
#include "app/unione.h"
#include "cli/guardia_git.h"
#include "cli/prenotazioni.h"
#include "cli/semaforo.h"
#include "core/dove.h"
#include "core/git.h"

namespace Istantanea {

std::string cartellaRaccolta(const std::string& radice) { return Unione::cartellaRaccolta(radice); }

void raccogli(IstantaneaProgetto& ist, const std::string& radice, double ora, const Parti& parti,
              const ProgettoRegistro* prima) {
  ist.radice = radice;
  ist.ora = ora;
  if (parti.worktree) {
    auto elenco = Git::run(radice, {"worktree", "list", "--porcelain"}, 5);
    if (!elenco.ok) {
      ist.guasto = radice + " non è più un progetto Git: lo salto.";
      return;
    }
    ist.guasto.clear();
    ist.worktree = leggiWorktree(elenco.out);
    // An agent's recent activity shows in its index, HEAD and HEAD log, and
    // in the files it left dirty at the last pass.
    std::map<std::string, std::vector<std::string>> sporchiPrima;
    if (prima)
      for (const auto& s : prima->sessioni) sporchiPrima[s.cartella] = s.sporchi;
    ist.attivita.clear();
    const std::string raccolta = cartellaRaccolta(radice);
    for (const auto& w : ist.worktree)
      if (!w.spoglio && w.percorso != raccolta) ist.attivita[w.percorso] = ultimoCambio(w.percorso, sporchiPrima[w.percorso]);
  }
  if (!ist.guasto.empty()) return;
  // One reading of the ready store gives the notes, the queue and the moments
  // of the declarations, all of the same moment.
  if (parti.pronti) ist.pronti = Dove::leggiJSON(Dove::pronti()).value(radice, Json::object());
  if (parti.worktree || parti.pronti)
    ist.raccolto = Raccoglitore::progetto(radice, Decisioni::viste(radice, ist.worktree, ist.attivita, ora),
                                          Raccoglitore::prontiDi(ist.pronti));
  if (parti.stato) ist.stato = StatoApp::leggi(radice);
  if (parti.raccolta) ist.nellaRaccolta = Unione::uniti(radice);
  if (parti.impostazioni) {
    ist.impostazioni = Impostazioni::leggi(radice);
    ist.spesaOggi = Spese::oggi(radice, ora);
  }
  if (parti.blocchi) {
    ist.semaforo = Semaforo::chi(radice);
    ist.prenotazioni = Prenotazioni::elenco(radice, ora);
  }
  if (parti.hook) ist.hookInstallati = GuardiaGit::installata(radice);

  // Predicted conflicts: asked of git once per pair of tips; a pair git could
  // not tell about is asked again on the next gathering.
  std::map<std::string, std::optional<std::vector<std::string>>> conflitti;
  for (const auto& c : Decisioni::coppie(Decisioni::voceSenzaPrevisti(ist))) {
    if (ist.stato.previsti.contains(c.chiave)) continue;
    auto chiesto = ist.conflitti.find(c.chiave);
    conflitti[c.chiave] = chiesto != ist.conflitti.end() && chiesto->second
                              ? chiesto->second
                              : Unione::conflitti(radice, c.testaA, c.testaB);
  }
  ist.conflitti = std::move(conflitti);
}

IstantaneaProgetto raccogli(const std::string& radice, double ora, const ProgettoRegistro* prima) {
  IstantaneaProgetto ist;
  raccogli(ist, radice, ora, Parti::tutte(), prima);
  return ist;
}

}  // namespace Istantanea
