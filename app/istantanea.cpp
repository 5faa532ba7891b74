#include "app/istantanea.h"

#include "app/decisioni.h"
#include "app/unione.h"
#include "cli/guardia_git.h"
#include "cli/prenotazioni.h"
#include "cli/semaforo.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/nomi.h"

#include <algorithm>

namespace Istantanea {
namespace {

void raccogliRaccolta(IstantaneaProgetto& ist) {
  const std::string& radice = ist.radice;
  ist.nellaRaccolta = Unione::uniti(radice);
  ist.punte = Decisioni::punteDa(
      Git::run(radice, {"for-each-ref", "--format=%(objectname) %(refname:short)", "refs/heads"}, 5).out);

  // A declaration not seen before covers the head its branch had then.
  std::map<std::string, Dichiarazione> alDichiarare;
  for (const auto& [ramo, quando] : Decisioni::momenti(ist.pronti)) {
    if (auto d = ist.stato.dichiarati.find(ramo); d != ist.stato.dichiarati.end() && d->second.quando == quando)
      continue;
    if (auto d = ist.alDichiarare.find(ramo); d != ist.alDichiarare.end() && d->second.quando == quando) {
      alDichiarare.insert(*d);
      continue;
    }
    auto diario = Git::run(radice, {"log", "-g", "--format=%H %gD", "--date=unix", "refs/heads/" + ramo, "--"}, 8);
    alDichiarare[ramo] = {quando, diario.ok ? Decisioni::testaAl(diario.out, quando) : ""};
  }
  ist.alDichiarare = std::move(alDichiarare);

  ist.coperti.clear();
  for (const auto& [ramo, d] : Decisioni::dichiarazioni(ist)) {
    if (d.testa.empty()) continue;
    auto punta = ist.punte.find(ramo);
    bool dentro = punta != ist.punte.end() && punta->second == d.testa
                      ? std::find(ist.nellaRaccolta.begin(), ist.nellaRaccolta.end(), ramo) != ist.nellaRaccolta.end()
                      : Unione::antenato(radice, d.testa, "refs/heads/" + Nomi::ramoRaccolta);
    if (dentro) ist.coperti.push_back(ramo);
  }

  const std::string& tronco = ist.raccolto.tronco;
  auto t = ist.punte.find(tronco);
  auto r = ist.punte.find(Nomi::ramoRaccolta);
  ist.troncoAvanti = t != ist.punte.end() && r != ist.punte.end() && t->second != r->second &&
                     !Unione::antenato(radice, "refs/heads/" + tronco, "refs/heads/" + Nomi::ramoRaccolta);
}

}  // namespace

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
  if (parti.raccolta) raccogliRaccolta(ist);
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
