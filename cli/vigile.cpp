// The guard's decision on one agent event, taken from the registry alone.
#include "cli/vigile.h"

#include "cli/prenotazioni.h"
#include "cli/vigile_git.h"
#include "core/sistema/testo.h"

#include <algorithm>

std::ostream& operator<<(std::ostream& os, const Risposta& risposta) {
  switch (risposta.tipo) {
    case Risposta::Tipo::niente: return os << "niente";
    case Risposta::Tipo::contesto:
      return os << (risposta.argomento == Risposta::Argomento::ramoDaSistemare ? "daSistemare(" : "contesto(")
                << risposta.testo << ")";
    case Risposta::Tipo::blocca: return os << "blocca(" << risposta.testo << ")";
  }
  return os;
}

namespace Vigile {
namespace {

// `percorso` is `cartella` or lies below it; a mere common prefix is not
// enough (/a/proj2 is not inside /a/proj).
bool dentro(std::string_view percorso, std::string_view cartella) {
  if (percorso.size() < cartella.size() || percorso.compare(0, cartella.size(), cartella) != 0) return false;
  return percorso.size() == cartella.size() || percorso[cartella.size()] == '/';
}

bool contiene(const std::vector<std::string>& lista, std::string_view voce) {
  return std::find(lista.begin(), lista.end(), voce) != lista.end();
}

std::string unite(const std::vector<std::string>& voci, size_t quante = SIZE_MAX) {
  std::string r;
  for (size_t i = 0; i < voci.size() && i < quante; ++i) {
    if (i) r += ", ";
    r += voci[i];
  }
  return r;
}

// The longest of the further folders that `percorso` equals or lies below;
// among equally long ones the first listed.
const std::string* cartellaPiuLunga(const std::vector<std::string>& cartelle, std::string_view percorso) {
  const std::string* scelta = nullptr;
  for (const auto& c : cartelle)
    if (dentro(percorso, c) && (!scelta || c.size() > scelta->size())) scelta = &c;
  return scelta;
}

// Where a path belongs, by reference into the registry: the hook runs before
// every tool call, so nothing of the registry is copied.
struct Trovato {
  const std::string* chiave = nullptr;
  const ProgettoRegistro* progetto = nullptr;
  const Sessione* sessione = nullptr;
};

std::optional<Trovato> trova(std::string_view per, const Registro& in) {
  std::optional<Trovato> scelto;
  size_t lunghezza = 0;
  auto candidato = [&](const std::string& cartella, const Trovato& t) {
    if (dentro(per, cartella) && (!scelto || cartella.size() > lunghezza)) {
      scelto = t;
      lunghezza = cartella.size();
    }
  };
  for (const auto& [chiave, progetto] : in.progetti) {
    for (const auto& s : progetto.sessioni) candidato(s.radice, {&chiave, &progetto, &s});
    candidato(chiave, {&chiave, &progetto, nullptr});
    for (const auto& c : progetto.cartelle) candidato(c, {&chiave, &progetto, nullptr});
  }
  return scelto;
}

// Characters are counted as code points, so accented letters count once.
size_t caratteri(std::string_view t) {
  return size_t(std::count_if(t.begin(), t.end(), [](char b) { return (static_cast<unsigned char>(b) >> 6) != 2; }));
}

const std::string& etichetta(StatoSessione stato) { return stati.at(stato); }

std::string daSistemare(const Sessione& mia, const std::string& drumo) {
  const Scontro& s = *mia.scontro;
  if (s.file.empty())
    return "Drumo: il tuo ramo " + mia.ramo + " non supera la verifica dopo l'unione. Aggiornati con git merge " +
           Nomi::ramoRaccolta + ", sistema, salva e rilancia " + drumo + " pronto.";
  return "Drumo: il tuo ramo " + mia.ramo + " non si unisce. Si scontra con " + s.con + " su: " + unite(s.file) +
         ". Aggiornati con git merge " + Nomi::ramoRaccolta + ", sistema i conflitti, salva e rilancia " + drumo +
         " pronto.";
}

std::string inizioSessione(const std::vector<const Sessione*>& altre, const std::string& drumo) {
  std::string testo = "Drumo tiene d'occhio questo progetto. Non unire e non fare push: quando hai finito e "
                      "salvato tutto, lancia " +
                      drumo + " pronto \"cosa hai fatto\".";
  std::vector<std::string_view> visti;
  for (const Sessione* s : altre) {
    if (std::find(visti.begin(), visti.end(), s->ramo) != visti.end()) continue;
    visti.push_back(s->ramo);
    std::vector<std::string> nomi = s->file;
    nomi.insert(nomi.end(), s->sporchi.begin(), s->sporchi.end());
    std::sort(nomi.begin(), nomi.end());
    nomi.erase(std::unique(nomi.begin(), nomi.end()), nomi.end());
    if (nomi.empty()) continue;
    testo += "\n" + s->ramo + " (" + etichetta(s->stato) + "): " + unite(nomi, 8);
    if (nomi.size() > 8) testo += " e altri " + std::to_string(nomi.size() - 8);
  }
  return testo;
}

std::string prenotato(std::string_view relativo, const std::string& ramo) {
  return "Drumo: " + std::string(relativo) + " è prenotato dal ramo " + ramo +
         ". Lavora su altri file, oppure chiedi a chi usa Drumo di liberarlo.";
}

std::string previsto(std::string_view relativo, const std::string& altro, const std::string& tronco) {
  return "Drumo: su " + std::string(relativo) + " il tuo ramo e " + altro +
         " si scontrano già: oggi l'unione fallirebbe. Guarda cosa ha fatto e adattati alle sue righe: git diff " +
         tronco + "..." + altro + " -- \"" + std::string(relativo) + "\"";
}

std::string giaCambiato(std::string_view relativo, const Sessione& s, const std::string& tronco) {
  const bool remoto = !s.remoto.empty();
  return "Drumo: il file " + std::string(relativo) + " è già stato modificato dal ramo " + s.ramo + " (" +
         etichetta(s.stato) + ", " + quanto(s.eta) + (remoto ? ", su " + s.remoto : "") +
         "). Prima di cambiarlo guarda cosa ha fatto: " + (remoto ? "git fetch, poi " : "") + "git diff " + tronco +
         "..." + (remoto ? "origin/" : "") + s.ramo + " -- \"" + std::string(relativo) + "\"";
}

std::string unoAllaVolta(std::string_view comando, const std::string& riservato, const std::string& drumo) {
  std::string_view mostrato = Sistema::senzaSpazi(comando);
  if (mostrato.find('\n') != std::string_view::npos || mostrato.find('"') != std::string_view::npos ||
      caratteri(mostrato) > 160)
    mostrato = riservato;
  return "Drumo: " + riservato + " si lancia uno alla volta. Usa: " + drumo + " fai \"" + std::string(mostrato) +
         "\"";
}

std::string nonDichiarati(const std::string& ramo, const std::string& drumo) {
  return "Drumo: hai commit non ancora dichiarati su " + ramo + ". Se hai finito lancia " + drumo +
         " pronto \"cosa hai fatto\", altrimenti prosegui.";
}

// The path of `file` below the agent's folder: its worktree, else the
// further folder or the project's own that holds it. Nothing when the file
// lies outside it or is that folder itself.
std::optional<std::string_view> relativoA(std::string_view file, const ProgettoRegistro& progetto,
                                          const std::string& chiave, const Sessione* mia) {
  const std::string* cartella = mia ? &mia->radice : cartellaPiuLunga(progetto.cartelle, file);
  if (!cartella) cartella = &chiave;
  if (file.size() <= cartella->size() || !dentro(file, *cartella)) return std::nullopt;
  return file.substr(cartella->size() + 1);
}

// The refusal when another branch has reserved the file at `relativo`.
std::optional<std::string> prenotatoAltrove(std::string_view relativo, const ProgettoRegistro& progetto,
                                            const Sessione* mia) {
  if (auto chi = Prenotazioni::chi(relativo, progetto.prenotazioni, mia ? std::string_view(mia->ramo) : ""))
    return prenotato(relativo, *chi);
  return std::nullopt;
}

Risposta scrittura(const EventoHook& evento, const ProgettoRegistro& progetto, const std::string& chiave,
                   const Sessione* mia, const std::vector<const Sessione*>& altre, bool nellaCartellaDelProgetto,
                   const std::string& drumo) {
  const auto dentroLaCartella = relativoA(evento.file, progetto, chiave, mia);
  if (!dentroLaCartella) return Risposta::niente();

  if (!nellaCartellaDelProgetto)
    if (auto messaggio = oltreBudget(progetto, drumo)) return Risposta::blocca(std::move(*messaggio));

  const std::string_view relativo = *dentroLaCartella;
  if (auto messaggio = prenotatoAltrove(relativo, progetto, mia)) return Risposta::blocca(std::move(*messaggio));

  if (mia) {
    for (const auto& p : progetto.previsti) {
      if (!contiene(p.rami, mia->ramo) || !contiene(p.file, relativo)) continue;
      for (const auto& r : p.rami)
        if (r != mia->ramo) return Risposta::contesto(previsto(relativo, r, progetto.tronco));
      break;
    }
  }

  for (const Sessione* s : altre)
    if (contiene(s->file, relativo) || contiene(s->sporchi, relativo))
      return Risposta::contesto(giaCambiato(relativo, *s, progetto.tronco));
  return Risposta::niente();
}

Risposta comandoShell(const EventoHook& evento, const std::vector<Lancio>& lanci, const ProgettoRegistro& progetto,
                      bool nellaCartellaDelProgetto, const std::string& drumo) {
  if (auto messaggio = comandoPericoloso(lanci, progetto.tronco, drumo)) return Risposta::blocca(std::move(*messaggio));
  if (auto messaggio = gitPerAltreVie(lanci, progetto.tronco, drumo)) return Risposta::blocca(std::move(*messaggio));
  if (!nellaCartellaDelProgetto)
    if (auto messaggio = oltreBudget(progetto, drumo); messaggio && !permessoOltreBudget(lanci))
      return Risposta::blocca(std::move(*messaggio));
  if (auto r = comandoRiservato(lanci, progetto.riservati))
    return Risposta::blocca(unoAllaVolta(evento.comando, *r, drumo));
  return Risposta::niente();
}

Risposta fermata(const EventoHook& evento, const ProgettoRegistro& progetto, const Sessione* mia,
                  const std::string& drumo) {
  if (evento.stopAttivo || !mia || mia->ramo == progetto.tronco) return Risposta::niente();
  const std::string& ora = evento.testaOra && !evento.testaOra->empty() ? *evento.testaOra : mia->testa;
  // Declared at this very head, the branch waits for its merge, whatever the
  // registry has seen of it so far.
  if (evento.testaDichiarata && (evento.testaDichiarata->empty() || *evento.testaDichiarata == ora))
    return Risposta::niente();
  const bool inizioNoto = evento.testaAllInizio && !evento.testaAllInizio->empty();
  // A commit the application has not seen yet, made in this session: the
  // registry's list of files and state are of an older head, and an empty
  // list says nothing about it. The branch's first commit, right before the
  // stop, is such a commit.
  if (!mia->testa.empty() && ora != mia->testa && (!inizioNoto || ora != *evento.testaAllInizio))
    return Risposta::blocca(nonDichiarati(mia->ramo, drumo));
  if (mia->file.empty() || (mia->stato != StatoSessione::lavora && mia->stato != StatoSessione::fermo))
    return Risposta::niente();
  if (!inizioNoto || *evento.testaAllInizio != ora) return Risposta::blocca(nonDichiarati(mia->ramo, drumo));
  return Risposta::niente();
}

}  // namespace

std::optional<Luogo> progetto(std::string_view per, const Registro& in) {
  auto t = trova(per, in);
  if (!t) return std::nullopt;
  Luogo luogo{*t->chiave, std::nullopt};
  if (t->sessione) luogo.sessione = *t->sessione;
  return luogo;
}

namespace {

// The decision as the guard has always taken it, for an event in a project
// whose guard is on. `lanci` is the shell line as read, for a Bash event.
Risposta secondoLeRegole(const EventoHook& evento, const Trovato& trovato, const std::vector<Lancio>& lanci,
                         const std::string& drumo) {
  const std::string& chiave = *trovato.chiave;
  const ProgettoRegistro& progetto = *trovato.progetto;
  const Sessione* mia = trovato.sessione;
  std::vector<const Sessione*> altre;
  altre.reserve(progetto.sessioni.size());
  for (const auto& s : progetto.sessioni)
    if (!(mia && s.ramo == mia->ramo) && s.stato != StatoSessione::unito) altre.push_back(&s);
  const std::string* cartella = mia ? &mia->radice : cartellaPiuLunga(progetto.cartelle, evento.cwd);
  const bool nellaCartellaDelProgetto = (cartella ? *cartella : chiave) == chiave;

  const bool primaDelloStrumento = evento.evento == "PreToolUse";
  const bool shell = evento.strumento == "Bash";
  if (primaDelloStrumento && mia && mia->stato == StatoSessione::daSistemare && mia->scontro &&
      (!shell || (!comandoPericoloso(lanci, progetto.tronco, drumo) && !gitPerAltreVie(lanci, progetto.tronco, drumo))))
    return Risposta::daSistemare(daSistemare(*mia, drumo));

  if (evento.evento == "SessionStart") return Risposta::contesto(inizioSessione(altre, drumo));
  if (primaDelloStrumento && strumentiCheScrivono.count(evento.strumento))
    return scrittura(evento, progetto, chiave, mia, altre, nellaCartellaDelProgetto, drumo);
  if (primaDelloStrumento && shell) return comandoShell(evento, lanci, progetto, nellaCartellaDelProgetto, drumo);
  if (evento.evento == "Stop") return fermata(evento, progetto, mia, drumo);
  return Risposta::niente();
}

const std::string soloDrumo = "Drumo: i file di Drumo li scrive solo Drumo.";
const std::string soloDrumoImpostazioni = "Drumo: le impostazioni dell'agente le scrive Drumo.";

// One of the agent's own settings files, in its folder or in the project's:
// with them rewritten, an agent could switch its hooks or its sandbox off.
bool impostazioniDellAgente(std::string_view file, const Trovato& guardato, std::string_view cwd) {
  const Sessione* mia = guardato.sessione;
  const std::string* cartella = mia ? &mia->radice : cartellaPiuLunga(guardato.progetto->cartelle, cwd);
  for (const std::string* c : {cartella, guardato.chiave}) {
    if (!c || file.size() <= c->size() || !dentro(file, *c)) continue;
    if (contiene(Nomi::fileDellAgente, file.substr(c->size() + 1))) return true;
  }
  return false;
}

// The path of `percorso` below `cartella`: "" for the folder itself,
// nothing when it lies elsewhere.
std::optional<std::string_view> sotto(std::string_view percorso, std::string_view cartella) {
  if (!dentro(percorso, cartella)) return std::nullopt;
  return percorso.size() == cartella.size() ? std::string_view() : percorso.substr(cartella.size() + 1);
}

// The refusal when writing `percorso` (with what it holds, for `contenuto`)
// touches another agent's work in the guarded project: another agent's
// worktree, or a file that another branch reserved, in the agent's own
// worktree, the project's main one or a further folder of it.
std::optional<std::string> lavoroAltrui(std::string_view percorso, bool contenuto, const Registro& registro,
                                        const Trovato& guardato) {
  const ProgettoRegistro& progetto = *guardato.progetto;
  const std::string& chiave = *guardato.chiave;
  const Sessione* mia = guardato.sessione;
  auto altroAgente = [&](const Sessione& s) {
    return s.radice != chiave && !(mia && (s.radice == mia->radice || s.ramo == mia->ramo));
  };
  auto worktreeAltrui = [](const Sessione& s) {
    return "Drumo: " + s.radice + " è il worktree di " + s.ramo + ": lavora solo nel tuo.";
  };
  const auto dove = trova(percorso, registro);
  if (!dove || dove->progetto != &progetto) {
    // Not in the project, but it may hold it: rm -r of a parent folder.
    if (!contenuto) return std::nullopt;
    for (const Sessione& s : progetto.sessioni)
      if (altroAgente(s) && dentro(s.radice, percorso)) return worktreeAltrui(s);
    return std::nullopt;
  }
  if (dove->sessione && altroAgente(*dove->sessione)) return worktreeAltrui(*dove->sessione);
  if (contenuto)
    for (const Sessione& s : progetto.sessioni)
      if (altroAgente(s) && dentro(s.radice, percorso)) return worktreeAltrui(s);

  const std::string* cartella = dove->sessione ? &dove->sessione->radice : cartellaPiuLunga(progetto.cartelle, percorso);
  if (!cartella) cartella = &chiave;
  const auto relativo = sotto(percorso, *cartella);
  if (!relativo) return std::nullopt;
  const std::string_view tranne = mia ? std::string_view(mia->ramo) : "";
  if (!relativo->empty())
    if (auto chi = Prenotazioni::chi(*relativo, progetto.prenotazioni, tranne)) return prenotato(*relativo, *chi);
  if (contenuto) {
    // A reserved file inside the folder goes with it.
    const std::string prefisso = relativo->empty() ? "" : std::string(*relativo) + "/";
    for (const Prenotazione& p : progetto.prenotazioni) {
      if (p.ramo == tranne) continue;
      for (const std::string& voce : p.file)
        if (voce.compare(0, prefisso.size(), prefisso) == 0) return prenotato(voce, p.ramo);
    }
  }
  return std::nullopt;
}

// Drumo's controls belong to the person at the keyboard: an agent that ran
// them could switch its own guard off, remove the git hooks or move the trunk.
const std::string comandiDellaPersona =
    "Drumo: DrumoApp lo comanda chi usa Drumo, alla tastiera, non un agente. Se serve, chiediglielo.";
const std::string ioDellaPersona =
    "Drumo: DRUMO_IO è di Drumo e di chi lo usa alla tastiera, non di un agente: lancia il comando senza.";
const std::string pannelloDellaPersona =
    "Drumo: il pannello di Drumo è di chi lo usa alla tastiera, non di un agente: non leggerne l'indirizzo e non "
    "chiamarlo.";

bool assegnaIo(std::string_view parola) {
  return parola.rfind("DRUMO_IO=", 0) == 0 || parola.rfind("DRUMO_IO+=", 0) == 0;
}

// The refusal when the line runs DrumoApp (but to read), sets DRUMO_IO, reads
// the panel's address file or talks to the panel.
std::optional<std::string> controlliDellaPersona(const std::vector<Lancio>& lanci, std::string_view porta) {
  std::vector<std::string> porte = {"7420"};
  if (!porta.empty() && porta != "7420") porte.emplace_back(porta);
  std::vector<std::string> indirizzi;
  const std::vector<std::string> locali = {"127.0.0.1", "localhost", "[::1]", "0.0.0.0"};
  for (const std::string& p : porte)
    for (const std::string& h : {std::string("127.0.0.1"), std::string("localhost"), std::string("::1"),
                                 std::string("0.0.0.0")}) {
      indirizzi.push_back(h + ":" + p);
      indirizzi.push_back("/dev/tcp/" + h + "/" + p);
    }
  auto alPannello = [&](std::string_view w) {
    if (w.find("pannello.url") != std::string_view::npos) return true;
    for (const std::string& a : indirizzi)
      if (w.find(a) != std::string_view::npos) return true;
    return false;
  };
  for (const Lancio& l : lanci) {
    const std::string_view nome = l.programma();
    if (nome == "DrumoApp" &&
        !(l.parole.size() > 1 && (l.parole[1] == "apri" || l.parole[1] == "diario" || l.parole[1] == "--help")))
      return comandiDellaPersona;
    for (const Parola& a : l.assegnazioni)
      if (assegnaIo(a.testo)) return ioDellaPersona;
    const bool esporta = nome == "export" || nome == "declare" || nome == "typeset" || nome == "readonly" ||
                         nome == "local" || nome == "env";
    bool host = false, numero = false;
    for (size_t k = 0; k < l.parole.size(); ++k) {
      const std::string& w = l.parole[k].testo;
      if (esporta && k > 0 && (assegnaIo(w) || w == "DRUMO_IO")) return ioDellaPersona;
      if (alPannello(w)) return pannelloDellaPersona;
      host |= std::find(locali.begin(), locali.end(), w) != locali.end() || w == "::1";
      numero |= std::find(porte.begin(), porte.end(), w) != porte.end();
    }
    // nc 127.0.0.1 7420 and its kin.
    if (host && numero && (nome == "nc" || nome == "ncat" || nome == "netcat" || nome == "telnet"))
      return pannelloDellaPersona;
    for (const auto* elenco : {&l.scritture, &l.letture, &l.assegnazioni})
      for (const Parola& w : *elenco)
        if (alPannello(w.testo)) return pannelloDellaPersona;
  }
  return std::nullopt;
}

// The refusal when a git command of the line destroys work that is not the
// agent's to throw away: another agent's branch or worktree, the trunk, the
// collection, a tag; or, while its worktree holds uncommitted changes and the
// project does not allow it, the agent's own unsaved work.
std::optional<std::string> distruzione(const std::vector<Lancio>& lanci, const Registro& registro,
                                       const Trovato& guardato) {
  const ProgettoRegistro& progetto = *guardato.progetto;
  const Sessione* mia = guardato.sessione;
  auto altrui = [&](std::string ramo) -> std::optional<std::string> {
    if (ramo.rfind("refs/heads/", 0) == 0) ramo.erase(0, 11);
    bool suo = ramo == progetto.tronco || ramo == Nomi::ramoRaccolta;
    for (const Sessione& s : progetto.sessioni) suo |= s.ramo == ramo && !(mia && mia->ramo == ramo);
    if (!suo) return std::nullopt;
    return "Drumo: il ramo " + ramo + " non è tuo: lo cancella o lo sposta solo chi usa Drumo.";
  };
  auto worktreeAltrui = [&](const std::optional<std::string>& cartella) -> std::optional<std::string> {
    if (!cartella) return std::nullopt;
    const auto dove = trova(*cartella, registro);
    if (!dove || dove->progetto != &progetto || !dove->sessione || dove->sessione->radice == *guardato.chiave ||
        (mia && (dove->sessione->radice == mia->radice || dove->sessione->ramo == mia->ramo)))
      return std::nullopt;
    return "Drumo: " + dove->sessione->radice + " è il worktree di " + dove->sessione->ramo + ": lavora solo nel tuo.";
  };
  const bool sporco = mia && !mia->sporchi.empty() && !progetto.distruttivi.value_or(false);
  for (const Lancio& l : lanci) {
    const size_t i = sottocomandoGit(l);
    const auto& p = l.parole;
    if (i >= p.size()) continue;
    const Parola& sotto = p[i];
    std::vector<const Parola*> argomenti, operandi;
    for (size_t k = i + 1; k < p.size(); ++k) {
      argomenti.push_back(&p[k]);
      if (!(p[k].nota && p[k].testo.size() > 1 && p[k].testo[0] == '-')) operandi.push_back(&p[k]);
    }
    auto ha = [&](std::initializer_list<std::string_view> nomi) {
      for (const Parola* a : argomenti)
        for (std::string_view n : nomi)
          if (*a == n) return true;
      return false;
    };
    // A short option in a cluster: -fd holds -f.
    auto lettera = [&](char c, std::string_view lunga) {
      for (const Parola* a : argomenti) {
        const std::string& t = a->testo;
        if (!a->nota || t.size() < 2 || t[0] != '-') continue;
        if (t == lunga || (t[1] != '-' && t.find(c) != std::string::npos)) return true;
      }
      return false;
    };
    if (sotto == "branch") {
      const bool cancella = ha({"-d", "-D", "--delete"}) || lettera('d', "--delete") || lettera('D', "--delete");
      const bool sposta = ha({"-m", "-M", "--move"});
      const bool forza = ha({"-f", "--force"});
      if (cancella) {
        for (const Parola* o : operandi)
          if (auto m = o->nota ? altrui(o->testo) : std::nullopt) return m;
      } else if (sposta && operandi.size() >= 2) {
        if (auto m = operandi[0]->nota ? altrui(operandi[0]->testo) : std::nullopt) return m;
      } else if (forza && !operandi.empty()) {
        if (auto m = operandi[0]->nota ? altrui(operandi[0]->testo) : std::nullopt) return m;
      }
    } else if (sotto == "worktree" && !operandi.empty() && (*operandi[0] == "remove" || *operandi[0] == "move")) {
      if (operandi.size() >= 2) {
        Lancio dove;
        dove.cartella = cartellaGit(l);
        if (auto m = worktreeAltrui(percorsoDi(dove, *operandi[1]))) return m;
      }
    } else if (sotto == "update-ref") {
      if (!operandi.empty() && operandi[0]->nota)
        if (auto m = altrui(operandi[0]->testo)) return m;
    } else if (sotto == "tag" && (ha({"-d", "--delete"}) || lettera('d', "--delete"))) {
      for (const Parola* o : operandi)
        return "Drumo: il tag " + o->testo + " è di tutti: lo cancella solo chi usa Drumo.";
    }

    // The agent's own unsaved work, here or, through cd or -C, another's.
    const bool punto = std::any_of(operandi.begin(), operandi.end(), [](const Parola* o) {
      return *o == "." || *o == "./" || *o == ":/";
    });
    const char* distrugge = nullptr;
    if (sotto == "reset" && ha({"--hard"})) distrugge = "git reset --hard";
    else if (sotto == "checkout" && (punto || ha({"-f", "--force"}))) distrugge = "git checkout .";
    else if (sotto == "restore" && punto && !(ha({"--staged", "-S"}) && !ha({"--worktree", "-W"})))
      distrugge = "git restore .";
    else if (sotto == "clean" && lettera('f', "--force")) distrugge = "git clean -f";
    else if (sotto == "stash" && !operandi.empty() && (*operandi[0] == "drop" || *operandi[0] == "clear"))
      distrugge = *operandi[0] == "drop" ? "git stash drop" : "git stash clear";
    if (!distrugge) continue;
    if (auto m = worktreeAltrui(cartellaGit(l))) return m;
    if (sporco)
      return "Drumo: nel tuo worktree ci sono modifiche non salvate e " + std::string(distrugge) +
             " le cancellerebbe. Prima salvale con git commit o git stash.";
  }
  return std::nullopt;
}

// What the guard refuses beyond the rules above, asked only where they let
// the action go on: switching git's own checks off, writing Drumo's files,
// and writing another agent's work. `guardato` is where the event happens
// when that project's guard is on; `regole` is the rules' own answer.
std::optional<std::string> oltreLeRegole(const EventoHook& evento, const std::vector<Lancio>& lanci,
                                         const Registro& registro, const Trovato* guardato, const Risposta& regole,
                                         const Dintorni& dintorni) {
  if (evento.evento != "PreToolUse") return std::nullopt;
  const bool scrive = strumentiCheScrivono.count(evento.strumento) > 0;
  const bool legge = evento.strumento == "Read";
  if (!scrive && !legge && evento.strumento != "Bash") return std::nullopt;
  // Drumo's files are off limits while any project is guarded: an agent that
  // wrote config.json could switch its own guard off.
  if (!guardato && std::none_of(registro.progetti.begin(), registro.progetti.end(),
                                [](const auto& voce) { return voce.second.guardia; }))
    return std::nullopt;
  const std::string_view dati = dintorni.dati;
  auto diDrumo = [&](std::string_view file, bool contenuto) {
    return dati.size() > 1 && (dentro(file, dati) || (contenuto && dentro(dati, file)));
  };
  // A branch to fix gets its context instead of the checks of other agents'
  // work, from the shell as from a writing tool.
  const bool altrui = guardato && regole.argomento != Risposta::Argomento::ramoDaSistemare;
  // A path is checked as written and as it lands through its links.
  auto controlla = [&](const std::string& file, bool contenuto, bool nellaCartella) -> std::optional<std::string> {
    std::string reale;
    if (dintorni.reale) reale = dintorni.reale(file);
    const std::string* candidati[] = {&file, &reale};
    for (const std::string* p : candidati) {
      if (p->empty() || (p == &reale && reale == file)) continue;
      if (diDrumo(*p, contenuto)) return soloDrumo;
      // The git folder holds the other walls: its hooks, the refs, the
      // configuration. Git writes it, through the hooks.
      if (auto messaggio = cartellaDiGit(*p, contenuto, registro)) return messaggio;
      // The rules already checked a writing tool's file inside the agent's
      // own folder, as written.
      if (!altrui || (p == &file && nellaCartella)) continue;
      if (auto messaggio = lavoroAltrui(*p, contenuto, registro, *guardato)) return messaggio;
    }
    return std::nullopt;
  };

  if (legge) {
    // The panel's address holds its key.
    const std::string indirizzo = std::string(dati) + "/pannello.url";
    if (dati.size() > 1 && (evento.file == indirizzo || (dintorni.reale && dintorni.reale(evento.file) == indirizzo)))
      return pannelloDellaPersona;
    return std::nullopt;
  }

  if (scrive) {
    if (evento.file.empty()) return std::nullopt;
    bool nellaCartella = false;
    if (guardato) {
      const Sessione* mia = guardato->sessione;
      const std::string* cartella = mia ? &mia->radice : cartellaPiuLunga(guardato->progetto->cartelle, evento.file);
      nellaCartella = dentro(evento.file, cartella ? *cartella : *guardato->chiave);
    }
    if (auto messaggio = controlla(evento.file, false, nellaCartella)) return messaggio;
    if (guardato && impostazioniDellAgente(evento.file, *guardato, evento.cwd)) return soloDrumoImpostazioni;
    return std::nullopt;
  }

  if (auto messaggio = controlliDellaPersona(lanci, dintorni.porta)) return messaggio;
  if (guardato) {
    if (auto messaggio = controlliGitSpenti(lanci)) return messaggio;
    if (auto messaggio = configurazioneDaFuori(lanci)) return messaggio;
    if (auto messaggio = distruzione(lanci, registro, *guardato)) return messaggio;
  }
  std::vector<Bersaglio> tutti = bersagli(lanci, dintorni.leggi);
  for (auto& b : permessiCambiati(lanci)) tutti.push_back(std::move(b));
  for (const Bersaglio& b : tutti) {
    if (b.percorso == "/dev/null" || b.percorso.rfind("/dev/fd/", 0) == 0 || b.percorso == "/dev/stdout" ||
        b.percorso == "/dev/stderr")
      continue;
    if (auto messaggio = controlla(b.percorso, b.conContenuto, false)) return messaggio;
  }
  return std::nullopt;
}

}  // namespace

std::string risolto(std::string_view cwd, std::string_view percorso) {
  std::string r;
  r.reserve(cwd.size() + percorso.size() + 1);
  auto aggiungi = [&r](std::string_view p) {
    for (size_t i = 0; i <= p.size();) {
      size_t fine = p.find('/', i);
      if (fine == std::string_view::npos) fine = p.size();
      const std::string_view passo = p.substr(i, fine - i);
      if (passo == "..") {
        r.resize(r.rfind('/') == std::string::npos ? 0 : r.rfind('/'));
      } else if (!passo.empty() && passo != ".") {
        r += '/';
        r += passo;
      }
      i = fine + 1;
    }
  };
  if (percorso.empty() || percorso[0] != '/') aggiungi(cwd);
  aggiungi(percorso);
  if (r.empty()) r = "/";
  return r;
}

Risposta decidi(const EventoHook& evento, const std::optional<Registro>& registro, double ora,
                const std::string& drumo, std::string_view dati) {
  return decidi(evento, registro, ora, drumo, Dintorni{dati});
}

Risposta decidi(const EventoHook& evento, const std::optional<Registro>& registro, double ora,
                const std::string& drumo, const Dintorni& dintorni) {
  if (!registro) return Risposta::niente();
  if (ora < registro->aggiornato - 5 || ora - registro->aggiornato > scadenza) return Risposta::niente();
  // A writing tool's file is taken from the agent's folder when relative, and
  // its "." and ".." steps are resolved, before any check: written otherwise
  // it would slip past them all.
  std::optional<EventoHook> risolta;
  if (!evento.file.empty() && (strumentiCheScrivono.count(evento.strumento) || evento.strumento == "Read")) {
    std::string file = risolto(evento.cwd, evento.file);
    if (file != evento.file) {
      risolta = evento;
      risolta->file = std::move(file);
    }
  }
  const EventoHook& e = risolta ? *risolta : evento;
  auto guardato = trova(e.cwd, *registro);
  if (guardato && !guardato->progetto->guardia) guardato.reset();
  // The shell line is read once, for every check.
  std::vector<Lancio> lanci;
  if (e.evento == "PreToolUse" && e.strumento == "Bash") lanci = leggiRiga(e.comando, e.cwd, dintorni.casa);
  Risposta risposta = guardato ? secondoLeRegole(e, *guardato, lanci, drumo) : Risposta::niente();
  if (risposta.tipo == Risposta::Tipo::blocca) return risposta;
  if (auto rifiuto = oltreLeRegole(e, lanci, *registro, guardato ? &*guardato : nullptr, risposta, dintorni))
    return Risposta::blocca(std::move(*rifiuto));
  return risposta;
}

}  // namespace Vigile
