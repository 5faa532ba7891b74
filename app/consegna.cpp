#include "app/consegna.h"

#include "app/agenti.h"
#include "app/decisioni.h"
#include "app/diario.h"
#include "app/stato.h"
#include "app/unione.h"
#include "app/worktree.h"
#include "app/progetto.h"
#include "core/dove.h"
#include "core/nomi.h"
#include "core/git.h"
#include "core/impostazioni.h"
#include "core/sistema/testo.h"
#include "core/pronti.h"
#include "core/raccoglitore.h"
#include "core/sistema/tempo.h"

#include <vector>

namespace {

// The repository's worktrees as git worktree list --porcelain gives them; ""
// outside a repository.
std::string elencoWorktree(const std::string& cartella) {
  auto elenco = Git::run(cartella, {"worktree", "list", "--porcelain"}, 5);
  return elenco.ok ? elenco.out : "";
}

}  // namespace


namespace {

// The rules file the panel writes into the main worktree: the person's to
// commit, so its uncommitted changes hold back neither a delivery nor make
// the trunk look like an agent's session.
bool soloRegole(const std::string& riga) {
  // "XY path" of git status --porcelain.
  return riga.size() > 3 && riga.substr(3) == RegoleFile::nome;
}

}  // namespace

Piano pianoConsegna(const std::string& cartella) {
  Piano p;
  // One list of the worktrees names the project and where its trunk is checked out.
  const std::string elenco = elencoWorktree(cartella);
  p.radice = Git::principaleDa(elenco).value_or("");
  if (p.radice.empty()) return p.ferma(1, nonUnProgetto(cartella));
  const std::string& radice = p.radice;
  p.tronco = Raccoglitore::tronco(radice);
  const std::string& tronco = p.tronco;
  const std::string& raccolta = Nomi::ramoRaccolta;
  auto punta = Git::run(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + raccolta}, 5);
  if (!punta.ok) return p.ferma(1, "Drumo: non c'è ancora una raccolta da consegnare.");
  auto vecchio = Git::run(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + tronco}, 5);
  if (!vecchio.ok) return p.ferma(1, "Drumo: non trovo il tronco " + tronco + ".");
  p.punta = punta.out;
  p.vecchio = vecchio.out;
  if (vecchio.out == punta.out) return p.ferma(0, "Drumo: il tronco " + tronco + " ha già tutta la raccolta.");
  if (!Unione::antenato(radice, "refs/heads/" + tronco, "refs/heads/" + raccolta)) {
    // DrumoApp brings the trunk in on its next pass, unless the two conflict.
    const auto fermo = StatoApp::leggi(radice).tronco;
    if (fermo && fermo->scontro.file.empty())
      return p.ferma(1, "Drumo: la raccolta con " + tronco + " non supera la verifica: non la consegno. Correggi " +
                            tronco + "; poi, dopo un passo di DrumoApp, riprova.");
    if (fermo) {
      return p.ferma(1, "Drumo: " + tronco + " si scontra con la raccolta su: " +
                            Decisioni::elencati(fermo->scontro.file) + ": non la consegno. Unisci a mano " + raccolta +
                            " in " + tronco + ", risolvi e salva; poi, dopo un passo di DrumoApp, riprova.");
    }
    return p.ferma(1, "Drumo: " + tronco + " è andato avanti per conto suo e la raccolta non lo contiene ancora: non la "
                      "consegno. DrumoApp ce lo porta al prossimo passo: riprova dopo.");
  }

  // Where the trunk is checked out, its worktree moves with it, and only when
  // clean but for the rules file.
  for (const auto& w : leggiWorktree(elenco))
    if (w.ramo == tronco) p.doveTronco = w.percorso;
  if (!p.doveTronco.empty()) {
    const std::string nonSalvate = "Drumo: il tronco " + tronco + " ha modifiche non salvate in " + p.doveTronco +
                                   ": salvale o mettile da parte, poi riprova.";
    auto stato = Git::run(p.doveTronco, {"status", "--porcelain", "--untracked-files=no"}, 8);
    if (!stato.ok) return p.ferma(1, nonSalvate);
    for (const auto& riga : Sistema::pezzi(stato.out, '\n'))
      if (!riga.empty() && !soloRegole(riga)) return p.ferma(1, nonSalvate);
    // Rules not yet committed stay, unless the collection changes that very file.
    auto regole = Git::run(p.doveTronco, {"status", "--porcelain", "--untracked-files=all", "--", RegoleFile::nome}, 8);
    if (!regole.ok) return p.ferma(1, nonSalvate);
    if (!regole.out.empty()) {
      auto cambia = Git::run(radice, {"diff", "--quiet", "refs/heads/" + tronco, "refs/heads/" + raccolta, "--",
                                      RegoleFile::nome},
                             8);
      if (!cambia.ok)
        return p.ferma(1, "Drumo: le regole in " + p.doveTronco + "/" + RegoleFile::nome +
                              " non sono salvate e la raccolta cambia quel file: salvale (git add " + RegoleFile::nome +
                              " e git commit) o mettile da parte, poi riprova.");
    }
  }
  return p;
}

std::pair<int32_t, std::string> consegna(const std::string& cartella, const std::optional<std::string>& attesa) {
  Piano piano = pianoConsegna(cartella);
  // From here on the commit, never the name: what moves the trunk is the tip
  // the plan read (the one the preview showed), whatever the ref says by then.
  if (attesa && !piano.punta.empty() && *attesa != piano.punta)
    piano.ferma(1, "Drumo: la raccolta è cambiata dopo l'anteprima: non la consegno. Riaprila per vedere cosa porta ora.");
  const std::string& radice = piano.radice;
  const std::string& tronco = piano.tronco;
  // Once delivered, the agents whose work is all on the trunk can go: the
  // answer ends by saying which.
  const auto conAgentiFiniti = [&](const std::string& testo) {
    return std::pair<int32_t, std::string>{0, testo + "\n" + Agenti::quantiDaPulire(Agenti::finiti(radice))};
  };
  const auto rifiutata = [&](const std::string& testo) {
    Diario::azione(radice, "consegnaRifiutata", {{"tronco", tronco}}, 1, testo);
    return std::pair<int32_t, std::string>{1, testo};
  };
  if (piano.esito) {
    if (piano.esito->first == 0) return conAgentiFiniti(piano.esito->second);
    if (!radice.empty()) Diario::azione(radice, "consegnaRifiutata", {{"tronco", tronco}}, 1, piano.esito->second);
    return *piano.esito;
  }
  if (!piano.doveTronco.empty()) {
    auto avanti = Git::run(piano.doveTronco, {"merge", "--ff-only", "--quiet", piano.punta}, 60);
    if (!avanti.ok) return rifiutata("Drumo: git non ha portato avanti " + tronco + ": " + avanti.out);
  } else {
    auto avanti = Git::run(radice, {"update-ref", "refs/heads/" + tronco, piano.punta, piano.vecchio}, 5);
    if (!avanti.ok) return rifiutata("Drumo: git non ha portato avanti " + tronco + ": " + avanti.out);
  }

  // A declaration is delivered once the head it covers is on the trunk;
  // commits made after it are the branch's work still to declare.
  std::vector<std::string> consegnati;
  std::string guasti;
  auto salva = [&](const Dove::Cambio& c) {
    if (!c && guasti.find(c.messaggio()) == std::string::npos) guasti += "\n" + c.messaggio();
  };
  const Json dichiarazioni = Dove::leggiJSON(Dove::pronti()).value(radice, Json::object());
  const StatoProgetto stato = StatoApp::leggi(radice);
  for (const auto& ramo : Pronti::ordineDi(dichiarazioni)) {
    std::string coperto = "refs/heads/" + ramo;
    if (auto d = stato.dichiarati.find(ramo); d != stato.dichiarati.end() && !d->second.testa.empty() &&
                                               d->second.quando == Decisioni::dichiarato(dichiarazioni, ramo))
      coperto = d->second.testa;
    if (!Unione::antenato(radice, coperto, "refs/heads/" + tronco)) continue;
    salva(Pronti::annulla(radice, ramo));
    salva(StatoApp::cambia(radice, [&](StatoProgetto& s) {
      s.falliti.erase(ramo);
      s.dichiarati.erase(ramo);
    }));
    consegnati.push_back(ramo);
  }
  salva(Diario::scrivi(radice, Sistema::adesso(), "consegna", {{"tronco", tronco}, {"rami", consegnati}}));
  auto risposta = conAgentiFiniti("Drumo: " + tronco + " ora contiene la raccolta" +
                                  (consegnati.empty() ? std::string(".") : " con " + Decisioni::elencati(consegnati) + "."));
  // The trunk has moved all the same; what could not be saved is said, and
  // the command fails so that nobody takes it for done.
  if (!guasti.empty()) risposta = {1, risposta.second + guasti};
  return risposta;
}
