#include "app/agenti.h"

#include "app/diario.h"
#include "app/terminale.h"

#include "app/applicazione.h"
#include "app/consegna.h"
#include "app/decisioni.h"
#include "app/impostazioni_agente.h"
#include "app/stato.h"
#include "app/worktree.h"
#include "app/progetto.h"
#include "core/nomi.h"
#include "cli/guardia_git.h"
#include "cli/prenotazioni.h"
#include "core/git.h"
#include "core/impostazioni.h"
#include "core/pronti.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

namespace Agenti {
namespace {

const std::string& raccolta = Nomi::ramoRaccolta;

bool esiste(const std::string& percorso) {
  struct stat st;
  return lstat(percorso.c_str(), &st) == 0;
}

bool haCommit(const std::string& radice, const std::string& ramo) {
  return Git::run(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + ramo + "^{commit}"}, 5).ok;
}

bool contiene(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string senzaBarraFinale(std::string percorso) {
  while (percorso.size() > 1 && percorso.back() == '/') percorso.pop_back();
  return percorso;
}

std::string primaRiga(const std::string& testo) { return testo.substr(0, testo.find('\n')); }

Esito nonProgetto(const std::string& cartella) { return {false, nonUnProgetto(cartella)}; }

std::optional<int64_t> conta(const std::string& testo) {
  int64_t n = 0;
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  if (errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return n;
}

// The linked worktrees an agent may live in: not the main one, not a bare
// entry, not the collection's, and on a branch.
std::vector<Worktree> linkati(const std::string& radice) {
  auto tutti = leggiWorktree(Git::run(radice, {"worktree", "list", "--porcelain"}, 5).out);
  std::vector<Worktree> r;
  for (size_t i = 1; i < tutti.size(); ++i)
    if (!tutti[i].spoglio && !tutti[i].ramo.empty() && tutti[i].ramo != raccolta) r.push_back(tutti[i]);
  return r;
}

// The wall of the agent on `ramo` in `worktree`, from what the project and
// the data folder say now.
ImpostazioniAgente::Recinto recintoDi(const std::string& radice, const std::string& worktree, const std::string& ramo,
                                      const ImpostazioniProgetto& impostazioni) {
  return ImpostazioniAgente::recinto(ImpostazioniAgente::luoghiSulDisco(
      worktree, radice, ramo, Raccoglitore::tronco(radice), Prenotazioni::elenco(radice, Sistema::adesso()),
      ImpostazioniAgente::sandboxVoluta(impostazioni)));
}

}  // namespace

std::string nomeCartella(const std::string& radice, const std::string& nome) {
  const std::string base = senzaBarraFinale(radice);
  std::string parte = nome;
  std::replace(parte.begin(), parte.end(), '/', '-');
  return base.substr(base.rfind('/') + 1) + "-" + parte;
}

std::string cartellaAgente(const std::string& radice, const std::string& nome) {
  const std::string genitore = Sistema::cartellaDi(senzaBarraFinale(radice));
  return (genitore == "/" ? "" : genitore) + "/" + nomeCartella(radice, nome);
}

std::optional<std::string> rifiutoNuovo(const FattiNuovo& f) {
  if (!f.nomeValido) return "Drumo: git non accetta \"" + f.nome + "\" come nome di ramo.";
  if (f.nome == f.tronco) return "Drumo: " + f.nome + " è il tronco: ogni agente lavora su un ramo suo.";
  if (f.nome == raccolta) return "Drumo: " + f.nome + " è la raccolta, che tiene Drumo: scegli un altro nome.";
  if (f.ramoEsiste)
    return "Drumo: il ramo " + f.nome + " c'è già: scegli un altro nome, o congedalo prima con DrumoApp congeda " +
           f.nome + ".";
  if (f.cartellaEsiste) return "Drumo: " + f.cartella + " c'è già: scegli un altro nome.";
  if (!f.partenzaEsiste)
    return f.da == Partenza::tronco ? "Drumo: il tronco " + f.tronco + " non ha ancora un commit: fanne uno, poi rilancia."
                                    : "Drumo: non c'è ancora una raccolta da cui partire: parti dal tronco con --da tronco.";
  return std::nullopt;
}

std::optional<std::string> rifiutoCongedo(const FattiCongedo& f) {
  if (f.nome == f.tronco) return "Drumo: " + f.nome + " è il tronco: non lo congedo mai.";
  if (f.nome == raccolta) return "Drumo: " + f.nome + " è la raccolta: non la congedo mai.";
  if (contiene(f.protetti, f.nome)) return "Drumo: " + f.nome + " è tra i rami protetti: non lo congedo mai.";
  if (!f.ramoEsiste) return "Drumo: in questo progetto non c'è un ramo " + f.nome + ".";
  if (f.nelPrincipale)
    return "Drumo: " + f.nome + " è nel worktree principale, che non tolgo: lì passa a un altro ramo, poi rilancia.";
  if (f.forza) return std::nullopt;
  if (f.sporchi > 0)
    return "Drumo: il worktree di " + f.nome + " (" + f.worktree + ") ha " + std::to_string(f.sporchi) +
           (f.sporchi == 1 ? " file non salvato" : " file non salvati") +
           ": fai commit, o congedalo con --forza e li perdi.";
  if (!f.commitSoloSuoi)
    return "Drumo: non riesco a sapere se " + f.nome + " ha lavoro non consegnato: congedalo con --forza se ne sei sicuro.";
  if (*f.commitSoloSuoi > 0)
    return "Drumo: " + f.nome + " ha " + std::to_string(*f.commitSoloSuoi) +
           (*f.commitSoloSuoi == 1 ? " commit che non è" : " commit che non sono") + " né in " + f.tronco +
           " né nella raccolta: dichiaralo pronto e consegna, o congedalo con --forza e li perdi.";
  return std::nullopt;
}

bool finito(const FattiFinito& f) {
  return f.ramo != f.tronco && f.ramo != raccolta && !contiene(f.protetti, f.ramo) && f.nelTronco && f.pulito &&
         !f.maiMosso;
}

std::string quantiDaPulire(const std::vector<std::string>& rami) {
  if (rami.empty()) return "Drumo: DrumoApp pulisci non congederebbe nessun agente.";
  return "Drumo: DrumoApp pulisci congederebbe " + std::to_string(rami.size()) +
         (rami.size() == 1 ? " agente: " : " agenti: ") + Decisioni::elencati(rami) + ".";
}

Esito creaFatto(const std::string& cartella, const std::string& nome, Partenza da) {
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) return nonProgetto(cartella);
  FattiNuovo f;
  f.nome = nome;
  // "--branch" also expands "@{-1}" and the like: only a name that comes back
  // as given is one.
  auto formato = Git::run(radice, {"check-ref-format", "--branch", nome}, 5);
  f.nomeValido = formato.ok && formato.out == nome;
  f.tronco = Raccoglitore::tronco(radice);
  f.da = da;
  f.ramoEsiste = f.nomeValido && Git::run(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + nome}, 5).ok;
  f.cartella = cartellaAgente(radice, nome);
  f.cartellaEsiste = esiste(f.cartella);
  const std::string partenza = da == Partenza::tronco ? f.tronco : raccolta;
  f.partenzaEsiste = haCommit(radice, partenza);
  if (auto no = rifiutoNuovo(f)) return {false, *no};

  auto aggiunto =
      Git::run(radice, {"worktree", "add", "--quiet", "-b", nome, f.cartella, "refs/heads/" + partenza}, 60);
  if (!aggiunto.ok)
    return {false, "Drumo: git non ha creato il worktree di " + nome + ": " + primaRiga(aggiunto.out)};

  std::string messaggio;
  bool accesa = false;
  ImpostazioniProgetto impostazioni = Impostazioni::configurate(radice);
  const Dove::Cambio guardia = Impostazioni::cambia(radice, [&](ImpostazioniProgetto& s) {
    accesa = !s.guardia;
    s.guardia = true;
    impostazioni = s;
  });
  if (!guardia)
    messaggio += guardia.messaggio() + "\n";
  else if (accesa)
    messaggio += "Drumo: la guardia è accesa su " + radice + ".\n";
  messaggio += "Drumo: agente " + nome + " creato: ramo " + nome + " da " + partenza + ", worktree " + f.cartella + ".\n";
  const auto scritte =
      ImpostazioniAgente::scrivi(f.cartella, programmaDrumo(), recintoDi(radice, f.cartella, nome, impostazioni));
  if (!scritte.scritti.empty())
    messaggio += "Drumo: impostazioni dell'agente in " + scritte.scritti.front() +
                 (scritte.scritti.size() > 1 ? " e " + scritte.scritti.back() : "") + ", fuori da git.\n";
  for (const auto& p : scritte.problemi) messaggio += p + "\n";
  messaggio += ImpostazioniAgente::rigaSandbox(impostazioni.sandbox, ImpostazioniAgente::sandboxDisponibile()) + "\n";
  messaggio += "Drumo: avvia l'agente in questa cartella:";
  return {true, messaggio, f.cartella};
}

Esito congedaFatto(const std::string& cartella, const std::string& nome, bool forza) {
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) return nonProgetto(cartella);
  FattiCongedo f;
  f.nome = nome;
  f.tronco = Raccoglitore::tronco(radice);
  f.protetti = Impostazioni::leggi(radice).protetti;
  f.forza = forza;
  // The tip, kept for the line that brings a forced retirement back.
  const auto punta =
      nome.empty() ? Git::Esito{} : Git::run(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + nome}, 5);
  f.ramoEsiste = punta.ok;
  if (f.ramoEsiste) {
    const auto tutti = leggiWorktree(Git::run(radice, {"worktree", "list", "--porcelain"}, 5).out);
    for (size_t i = 0; i < tutti.size(); ++i)
      if (tutti[i].ramo == nome) {
        f.worktree = tutti[i].percorso;
        f.nelPrincipale = i == 0;
      }
    if (!f.worktree.empty()) f.sporchi = Raccoglitore::fileSporchi(f.worktree).size();
    std::vector<std::string> conto = {"rev-list", "--count", "refs/heads/" + nome, "--not", "refs/heads/" + f.tronco};
    if (haCommit(radice, raccolta)) conto.push_back("refs/heads/" + raccolta);
    auto contati = Git::run(radice, conto, 8);
    if (contati.ok) f.commitSoloSuoi = conta(contati.out);
  }
  if (auto no = rifiutoCongedo(f)) {
    // Refused for work that would be lost: how the branch would come back
    // after a forced retirement, said before it is forced.
    std::string m = *no;
    if (!forza && m.find("--forza") != std::string::npos && f.commitSoloSuoi.value_or(1) > 0)
      m += "\nDrumo: con --forza, git branch " + nome + " " + punta.out + " riporta poi il ramo; i file non salvati no.";
    return {false, m};
  }
  // The agent's own session goes first: its program must not go on in a
  // folder that is about to go.
  Terminale::chiudi(radice, nome);

  if (!f.worktree.empty()) {
    // git also forgets a worktree whose folder was deleted by hand.
    auto tolto = Git::run(radice,
                          forza ? std::vector<std::string>{"worktree", "remove", "--force", f.worktree}
                                : std::vector<std::string>{"worktree", "remove", f.worktree},
                          60);
    if (!tolto.ok) return {false, "Drumo: git non ha tolto il worktree " + f.worktree + ": " + primaRiga(tolto.out)};
  }
  auto cancellato = Git::run(radice, {"branch", "-D", "--quiet", nome}, 10);
  if (!cancellato.ok)
    return {false, "Drumo: ho tolto il worktree, ma git non ha cancellato il ramo " + nome + ": " +
                       primaRiga(cancellato.out)};
  std::vector<Dove::Cambio> cambi = {Prenotazioni::libera(radice, nome), Pronti::annulla(radice, nome)};
  if (StatoApp::leggi(radice).falliti.count(nome))
    cambi.push_back(StatoApp::cambia(radice, [&](StatoProgetto& s) { s.falliti.erase(nome); }));

  std::string messaggio = "Drumo: " + nome + " congedato: " +
                          (f.worktree.empty() ? "cancellato il ramo." : "tolti il worktree " + f.worktree + " e il ramo.");
  bool salvato = true;
  for (const auto& c : cambi)
    if (!c) {
      messaggio += "\n" + c.messaggio();
      salvato = false;
    }
  // What --forza threw away can still be had back for a while.
  if (forza && (f.commitSoloSuoi.value_or(1) > 0))
    messaggio += "\nDrumo: il ramo puntava a " + punta.out + "; git branch " + nome + " " + punta.out + " lo riporta.";
  return {salvato, messaggio};
}

std::vector<std::string> finiti(const std::string& radice) {
  const std::string tronco = Raccoglitore::tronco(radice);
  const auto protetti = Impostazioni::leggi(radice).protetti;
  std::vector<std::string> rami;
  for (const auto& w : linkati(radice)) {
    FattiFinito f{w.ramo, tronco, protetti};
    f.nelTronco =
        Git::run(radice, {"merge-base", "--is-ancestor", "refs/heads/" + w.ramo, "refs/heads/" + tronco}, 5).ok;
    f.pulito = Raccoglitore::fileSporchi(w.percorso).empty();
    // The branch's log, newest first: its last line is where it was created.
    auto log = Git::run(radice, {"reflog", "show", "--format=%H", "refs/heads/" + w.ramo}, 5);
    const size_t ultima = log.out.rfind('\n');
    const std::string creato = ultima == std::string::npos ? log.out : log.out.substr(ultima + 1);
    f.maiMosso = log.ok && !creato.empty() && creato == w.testa;
    if (finito(f)) rami.push_back(w.ramo);
  }
  std::sort(rami.begin(), rami.end());
  return rami;
}

Esito pulisci(const std::string& cartella) {
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) return nonProgetto(cartella);
  std::vector<std::string> congedati;
  std::string problemi;
  for (const auto& ramo : finiti(radice)) {
    auto esito = congeda(radice, ramo, false);
    if (esito.ok)
      congedati.push_back(ramo);
    else
      problemi += esito.messaggio + "\n";
  }
  std::string riassunto =
      congedati.empty() ? "Drumo: nessun agente da congedare."
                        : "Drumo: " + std::string(congedati.size() == 1 ? "congedato 1 agente: " : "congedati " +
                                                      std::to_string(congedati.size()) + " agenti: ") +
                              Decisioni::elencati(congedati) + ".";
  return {problemi.empty(), problemi + riassunto};
}

std::vector<std::string> configura(const std::string& radice) {
  std::vector<std::string> righe;
  const std::string drumo = programmaDrumo();
  const ImpostazioniProgetto impostazioni = Impostazioni::configurate(radice);
  for (const auto& w : linkati(radice)) {
    if (!esiste(w.percorso)) continue;
    const auto scritte = ImpostazioniAgente::scrivi(w.percorso, drumo, recintoDi(radice, w.percorso, w.ramo, impostazioni));
    if (!scritte.scritti.empty())
      righe.push_back("Drumo: impostazioni dell'agente scritte in " + w.percorso + " (" + w.ramo + ").");
    righe.insert(righe.end(), scritte.problemi.begin(), scritte.problemi.end());
  }
  return righe;
}

Esito guardiaGitFatto(const std::string& cartella, bool accesa) {
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) return nonProgetto(cartella);
  ImpostazioniProgetto impostazioni;
  const Dove::Cambio cambio = Impostazioni::cambia(radice, [&](ImpostazioniProgetto& s) {
    s.guardiaGit = accesa;
    impostazioni = s;
  });
  if (!cambio) return {false, cambio.messaggio()};
  if (!accesa) {
    GuardiaGit::togli(radice);
    return {true, "Guardia via git spenta."};
  }
  auto esito = GuardiaGit::installa(radice, programmaDrumo());
  std::string messaggio = esito.msg;
  if (esito.ok && !impostazioni.guardia)
    messaggio += "\nDrumo: la guardia del progetto è spenta, e finché lo è gli hook lasciano passare tutto: "
                 "DrumoApp guarda la accende.";
  return {esito.ok, messaggio};
}

namespace {

// Every act goes into the project's journal with its outcome.
Esito nelDiario(const std::string& cartella, const std::string& tipo, Json campi, Esito esito) {
  if (const std::string radice = radiceDi(cartella); !radice.empty())
    Diario::azione(radice, tipo, std::move(campi), esito.ok ? 0 : 1, esito.messaggio);
  return esito;
}

}  // namespace

Esito crea(const std::string& cartella, const std::string& nome, Partenza da) {
  return nelDiario(cartella, "agente", {{"nome", nome}, {"da", da == Partenza::raccolta ? "raccolta" : "tronco"}},
                   creaFatto(cartella, nome, da));
}
Esito congeda(const std::string& cartella, const std::string& nome, bool forza) {
  return nelDiario(cartella, "congedo", {{"ramo", nome}, {"forza", forza}}, congedaFatto(cartella, nome, forza));
}
Esito guardiaGit(const std::string& cartella, bool accesa) {
  return nelDiario(cartella, "guardiaGit", {{"acceso", accesa}}, guardiaGitFatto(cartella, accesa));
}

}  // namespace Agenti
