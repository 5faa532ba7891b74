#include "app/istantanea.h"

#include "app/decisioni.h"
#include "app/unione.h"
#include "cli/guardia_git.h"
#include "cli/prenotazioni.h"
#include "cli/semaforo.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/nomi.h"
#include "core/pronti.h"
#include "core/sistema/file.h"

#include <algorithm>

Parti Parti::da(const DaRileggere& cambi) {
  if (cambi.tutto) return tutte();
  Parti p;
  p.daCapo = p.tuttiSporchi = p.hook = false;
  // A branch moved by hand may be a worktree's HEAD: its head is in the list.
  p.elenco = cambi.elenco || cambi.rami;
  p.rami = cambi.rami;
  p.sporchi = cambi.worktree;
  return p;
}

namespace Istantanea {
namespace {

// A head git could not name: none yet (an unborn branch lists as zeros).
bool testaIgnota(const std::string& testa) {
  return testa.find_first_not_of('0') == std::string::npos;
}

std::string punta(const IstantaneaProgetto& ist, const std::string& ramo) {
  auto p = ist.punte.find(ramo);
  return p == ist.punte.end() ? "-" : p->second;
}

// The tips a branch's files depend on: its own, the trunk's and the
// collection's. Empty when the branch has no tip of its own among the
// branches (a detached head).
std::string chiaveFile(const IstantaneaProgetto& ist, const std::string& ramo) {
  if (ramo == ist.tronco) return "=";
  if (!ist.punte.contains(ramo)) return "";
  return punta(ist, ist.tronco) + " " + punta(ist, Nomi::ramoRaccolta) + " " + punta(ist, ramo);
}

// The collection's own merges, asked again only when the trunk or the collection moved.
const std::set<std::string>& linea(IstantaneaProgetto& ist, Mondo& mondo) {
  const std::string chiave = punta(ist, ist.tronco) + " " + punta(ist, Nomi::ramoRaccolta);
  if (chiave != ist.chiaveLinea) {
    ist.linea = Raccoglitore::lineaRaccolta(ist.radice, ist.tronco, mondo);
    ist.chiaveLinea = chiave;
  }
  return ist.linea;
}

// What git says of each session's worktree, asked again only where the
// parts say it may have changed.
void aggiornaFatti(IstantaneaProgetto& ist, const Parti& parti, const std::vector<SessioneVista>& viste,
                   Mondo& mondo) {
  std::map<std::string, const Worktree*> perPercorso;
  for (const auto& w : ist.worktree) perPercorso[w.percorso] = &w;
  std::map<std::string, FattiWorktree> fatti;
  for (const auto& vista : viste) {
    // A session whose folder has gone is left out, as the collector does.
    if (!Sistema::cartellaEsiste(vista.cwd)) continue;
    const Worktree& w = *perPercorso.at(vista.cwd);
    auto vecchi = ist.fatti.find(vista.cwd);
    const bool nuovo = vecchi == ist.fatti.end();
    FattiWorktree f = nuovo ? FattiWorktree{} : vecchi->second;
    const FattiSessione prima = f.fatti;
    if (nuovo || parti.elenco) {
      f.fatti.ramo = !vista.ramo.empty() ? vista.ramo : w.staccato ? "HEAD" : Raccoglitore::ramoDi(vista, mondo);
      f.fatti.radice = vista.cwd;
      f.fatti.testa = testaIgnota(w.testa) ? Raccoglitore::testaDi(vista.cwd, mondo) : w.testa;
    }
    const std::string chiave = chiaveFile(ist, f.fatti.ramo);
    const bool cambiato = nuovo || f.fatti.ramo != prima.ramo || f.fatti.testa != prima.testa;
    if (cambiato || (parti.rami && (chiave.empty() || chiave != f.chiaveFile))) {
      f.fatti.file = f.fatti.ramo == ist.tronco
                         ? std::vector<std::string>{}
                         : Raccoglitore::filePropri(ist.radice, ist.tronco, f.fatti.ramo, linea(ist, mondo), mondo);
      f.chiaveFile = chiave;
    }
    if (cambiato || parti.tuttiSporchi || parti.sporchi.contains(vista.cwd))
      f.fatti.sporchi = Raccoglitore::fileSporchi(vista.cwd, mondo);
    fatti.emplace(vista.cwd, std::move(f));
  }
  ist.fatti = std::move(fatti);
}

// The heads the declarations cover, and whether the trunk is ahead of the
// collection: from the tips already read, asking git only what they cannot
// tell.
void raccogliRaccolta(IstantaneaProgetto& ist, Mondo& mondo) {
  const std::string& radice = ist.radice;

  // A declaration not seen before covers the head its branch had then.
  std::map<std::string, Dichiarazione> alDichiarare;
  for (const auto& [ramo, quando] : Decisioni::momenti(ist.pronti)) {
    // A declaration that names its commit needs no reflog; only older ones do.
    if (!Pronti::testaDi(ist.pronti, ramo).empty()) continue;
    if (auto d = ist.stato.dichiarati.find(ramo); d != ist.stato.dichiarati.end() && d->second.quando == quando)
      continue;
    if (auto d = ist.alDichiarare.find(ramo); d != ist.alDichiarare.end() && d->second.quando == quando) {
      alDichiarare.insert(*d);
      continue;
    }
    auto diario = mondo.git(radice, {"log", "-g", "--format=%H %gD", "--date=unix", "refs/heads/" + ramo, "--"}, 8);
    alDichiarare[ramo] = {quando, diario.ok ? Decisioni::testaAl(diario.out, quando) : ""};
  }
  ist.alDichiarare = std::move(alDichiarare);

  ist.coperti.clear();
  for (const auto& [ramo, d] : Decisioni::dichiarazioni(ist)) {
    if (d.testa.empty()) continue;
    auto punta = ist.punte.find(ramo);
    bool dentro = punta != ist.punte.end() && punta->second == d.testa
                      ? std::find(ist.nellaRaccolta.begin(), ist.nellaRaccolta.end(), ramo) != ist.nellaRaccolta.end()
                      : Unione::antenato(radice, d.testa, "refs/heads/" + Nomi::ramoRaccolta, mondo);
    if (dentro) ist.coperti.push_back(ramo);
  }

  // The branches in the collection, read with the tips, say whether the trunk is.
  const std::string& tronco = ist.tronco;
  auto t = ist.punte.find(tronco);
  auto r = ist.punte.find(Nomi::ramoRaccolta);
  ist.troncoAvanti = t != ist.punte.end() && r != ist.punte.end() && t->second != r->second &&
                     std::find(ist.nellaRaccolta.begin(), ist.nellaRaccolta.end(), tronco) == ist.nellaRaccolta.end();
  ist.prontiVisti = ist.pronti;
  ist.dichiaratiVisti = ist.stato.dichiarati;
}

}  // namespace

std::string cartellaRaccolta(const std::string& radice) { return Unione::cartellaRaccolta(radice); }

namespace {

// The world of one gathering: it notes whether git let one of its questions
// reach the time limit.
class Cronometro final : public Mondo {
public:
  explicit Cronometro(Mondo& mondo) : mondo_(mondo) {}
  bool tardi = false;

  Git::Esito git(const std::string& cartella, const std::vector<std::string>& argomenti, double limite, bool errori,
                 bool taglia, const std::map<std::string, std::string>& ambiente,
                 const std::function<bool()>& fermato) override {
    auto esito = mondo_.git(cartella, argomenti, limite, errori, taglia, ambiente, fermato);
    if (esito.timedOut) tardi = true;
    return esito;
  }
  Sistema::Risultato esegui(const Sistema::Comando& comando) override { return mondo_.esegui(comando); }
  double adesso() override { return mondo_.adesso(); }
  double monotono() override { return mondo_.monotono(); }

private:
  Mondo& mondo_;
};

// The parts, without the predictions of conflicts.
void raccogliParti(IstantaneaProgetto& ist, const std::string& radice, double ora, const Parti& parti,
                   const ProgettoRegistro* prima,
                   const std::function<void(const std::vector<Worktree>&)>& elencoLetto, Mondo& mondo) {
  ist.radice = radice;
  ist.ora = ora;
  if (parti.daCapo) {
    ist.fatti.clear();
    ist.chiaveLinea.clear();
  }
  if (parti.elenco) {
    auto elenco = mondo.git(radice, {"worktree", "list", "--porcelain"}, 5);
    if (!elenco.ok) {
      ist.guasto = radice + " non è più un progetto Git: lo salto.";
      return;
    }
    ist.guasto.clear();
    ist.worktree = leggiWorktree(elenco.out);
    if (elencoLetto) elencoLetto(ist.worktree);
  }
  if (!ist.guasto.empty()) return;
  if (parti.rami) {
    ist.punte = Raccoglitore::punte(radice, mondo);
    ist.tronco = Raccoglitore::troncoDi(ist.punte);
    ist.nellaRaccolta = Unione::uniti(radice, mondo);
  }

  // An agent's recent activity shows in its index, HEAD and HEAD log, and
  // in the files it left dirty at the last pass: the files' times, no git.
  std::map<std::string, std::vector<std::string>> sporchiPrima;
  if (prima)
    for (const auto& s : prima->sessioni) sporchiPrima[s.cartella] = s.sporchi;
  ist.attivita.clear();
  for (const auto& w : ist.worktree)
    if (!w.spoglio && !Unione::dellApplicazione(radice, w.percorso))
      ist.attivita[w.percorso] = ultimoCambio(w.percorso, sporchiPrima[w.percorso]);

  // One reading of the ready store gives the notes, the queue and the moments
  // of the declarations, all of the same moment.
  ist.pronti = Dove::leggiJSON(Dove::pronti()).value(radice, Json::object());
  ist.stato = StatoApp::leggi(radice);
  // The declarations' heads, again when the branches or the declarations changed.
  if (parti.rami || ist.pronti != ist.prontiVisti || ist.stato.dichiarati != ist.dichiaratiVisti)
    raccogliRaccolta(ist, mondo);
  const bool hookVolutiPrima = ist.impostazioni.guardiaGit;
  ist.regoleScartate.clear();
  ist.impostazioni = Impostazioni::leggi(radice, &ist.regoleScartate);
  ist.spesaOggi = Spese::oggi(radice, ora);
  ist.semaforo = Semaforo::chi(radice);
  ist.prenotazioni = Prenotazioni::elenco(radice, ora);
  ist.attese = Dove::leggiJSON(Dove::attese());
  if (parti.hook || ist.impostazioni.guardiaGit != hookVolutiPrima) ist.hookInstallati = GuardiaGit::installata(radice, mondo);

  // The collector's entry, from the facts kept and those asked again.
  const auto viste = Decisioni::viste(radice, ist.worktree, ist.attivita, ora);
  aggiornaFatti(ist, parti, viste, mondo);
  const auto note = Raccoglitore::prontiDi(ist.pronti);
  std::vector<Sessione> sessioni;
  for (const auto& vista : viste)
    if (auto f = ist.fatti.find(vista.cwd); f != ist.fatti.end())
      sessioni.push_back(Raccoglitore::sessione(vista, f->second.fatti, note));
  ist.raccolto = Raccoglitore::voce(radice, ist.tronco, std::move(sessioni), ist.impostazioni.guardia);
}

}  // namespace

void raccogli(IstantaneaProgetto& ist, const std::string& radice, double ora, const Parti& parti,
              const ProgettoRegistro* prima, const std::function<void(const std::vector<Worktree>&)>& elencoLetto,
              Mondo& mondo) {
  // After a late gathering the kept parts are older than the watch thinks.
  const Parti daChiedere = ist.tardi ? Parti::tutte() : parti;
  IstantaneaProgetto vecchia = ist;
  Cronometro cronometro(mondo);
  raccogliParti(ist, radice, ora, daChiedere, prima, elencoLetto, cronometro);
  if (cronometro.tardi) {
    ist = std::move(vecchia);
    ist.tardi = true;
    return;
  }
  ist.tardi = false;
  if (!ist.guasto.empty()) return;

  // Predicted conflicts: asked of git once per pair of tips; a pair git could
  // not tell about is asked again when the branches are read again.
  std::map<std::string, std::optional<std::vector<std::string>>> conflitti;
  for (const auto& c : Decisioni::coppie(Decisioni::voceSenzaPrevisti(ist))) {
    if (ist.stato.previsti.contains(c.chiave)) continue;
    auto chiesto = ist.conflitti.find(c.chiave);
    const bool chiedi = chiesto == ist.conflitti.end() || (!chiesto->second && daChiedere.rami);
    conflitti[c.chiave] = chiedi ? Unione::conflitti(radice, c.testaA, c.testaB, mondo) : chiesto->second;
  }
  ist.conflitti = std::move(conflitti);
}

IstantaneaProgetto raccogli(const std::string& radice, double ora, const ProgettoRegistro* prima) {
  IstantaneaProgetto ist;
  raccogli(ist, radice, ora, Parti::tutte(), prima);
  return ist;
}

}  // namespace Istantanea
