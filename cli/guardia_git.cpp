#include "cli/guardia_git.h"

#include "cli/entrata.h"
#include "cli/prenotazioni.h"
#include "cli/vigile.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/nomi.h"
#include "core/sistema/file.h"
#include "core/sistema/testo.h"
#include "core/sistema/tempo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

extern char** environ;

namespace {

const std::string seSeiTu = " Se sei tu e non un agente: DRUMO_IO=1 davanti al comando.";

// A hook file as text: a missing, unreadable or non-UTF-8 file reads as empty,
// so it never counts as ours.
std::string testoHook(const std::string& percorso) {
  auto testo = Sistema::leggiFile(percorso);
  if (!testo || !Sistema::utf8BenFormato(*testo)) return "";
  return *testo;
}

bool nostro(const std::string& percorso) { return testoHook(percorso).find(GuardiaGit::segno) != std::string::npos; }

// Anything at the path, a dangling link included: a link the user made is the
// user's hook, never replaced.
bool esiste(const std::string& percorso) {
  std::error_code ec;
  return std::filesystem::symlink_status(percorso, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// The commits that a running git merge is bringing in. Git puts each merged
// commit in its hooks' environment as GITHEAD_<commit>=<name> before any
// strategy or hook runs, while MERGE_HEAD is written only once the
// pre-merge-commit hook has let the merge through. A variable the caller set
// itself can only add a commit, so it can make a merge refused, never allowed.
std::vector<std::string> commitInUnione(char** ambiente) {
  const std::string_view prefisso = "GITHEAD_";
  std::vector<std::string> commit;
  for (char** voce = ambiente; voce && *voce; ++voce) {
    const std::string_view riga = *voce;
    const auto uguale = riga.find('=');
    if (riga.rfind(prefisso, 0) == 0 && uguale != std::string_view::npos && uguale > prefisso.size())
      commit.emplace_back(riga.substr(prefisso.size(), uguale - prefisso.size()));
  }
  return commit;
}

// The non-empty lines of a text, without white space at either end.
std::vector<std::string> righe(std::string_view testo) {
  std::vector<std::string> trovate;
  std::istringstream flusso{std::string(testo)};
  for (std::string riga; std::getline(flusso, riga);) {
    const auto inizio = riga.find_first_not_of(" \t\r");
    if (inizio == std::string::npos) continue;
    trovate.push_back(riga.substr(inizio, riga.find_last_not_of(" \t\r") - inizio + 1));
  }
  return trovate;
}

// A path the current folder's git printed, made absolute.
std::string assoluto(const std::string& cwd, const std::string& percorso) {
  return percorso.rfind('/', 0) == 0 ? percorso : cwd + "/" + percorso;
}

// The project while the hooks must act on it: a fresh registry, the project
// watched with its guard on, and no DRUMO_IO=1 in git's environment.
const ProgettoRegistro* sorvegliato(const std::string& chiave, const std::optional<Registro>& registro, double ora,
                                    bool io) {
  if (!registro || io || chiave.empty()) return nullptr;
  // The guard trusts a registry for two minutes: the application rewrites it
  // more often than that, so an older one means nobody is watching.
  if (ora - registro->aggiornato > Vigile::scadenza) return nullptr;
  const auto voce = registro->progetti.find(chiave);
  if (voce == registro->progetti.end() || !voce->second.guardia) return nullptr;
  return &voce->second;
}

// A path with its links resolved, as two names of one folder compare equal;
// resolved by name alone when it does not exist.
std::string canonico(const std::string& percorso) {
  std::error_code ec;
  const auto vero = std::filesystem::canonical(percorso, ec);
  return ec ? Vigile::risolto("/", percorso) : vero.string();
}

// The common folder of the git folder `cartella`: a linked worktree's names
// it in its commondir file, relative to itself.
std::string comuneDi(const std::string& cartella) {
  const auto testo = Sistema::leggiFile(cartella + "/commondir");
  if (!testo) return cartella;
  const std::string c(Sistema::senzaSpazi(*testo));
  if (c.empty()) return cartella;
  return c[0] == '/' ? c : cartella + "/" + c;
}

const char* variabile(const char* nome) {
  const char* valore = std::getenv(nome);
  return valore && *valore ? valore : nullptr;
}

// The project the hook's repository belongs to: by its common git folder,
// else, for a repository Drumo cannot tell that way, by the folder git runs in.
std::string progettoQui(const std::string& cwd, const Registro& registro) {
  std::string chiave = GuardiaGit::progettoDi(GuardiaGit::comune(cwd), registro);
  if (chiave.empty())
    if (const auto luogo = Vigile::progetto(cwd, registro)) chiave = luogo->percorso;
  return chiave;
}

void rifiuta(const std::string& testo) {
  std::fwrite(testo.data(), 1, testo.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

bool drumoIo() {
  const char* valore = std::getenv(Nomi::variabileIo.c_str());
  return valore && std::string_view(valore) == "1";
}

// The reference-transaction hook runs around every ref update of every git
// command, an agent's own commits included: in every state but "prepared",
// and when no branch moves, it ends at once and reads no registry. An
// agent's branch that moves costs one diff of what it brings in, whatever
// command moved it: past a commit's skipped pre-commit, a plumbing
// update-ref, a reset.
int32_t transazione(const std::vector<std::string>& daGit) {
  if (daGit.empty() || daGit[0] != "prepared" || drumoIo()) return 0;
  const auto aggiornamenti = GuardiaGit::aggiornamentiDa(leggiIngressoStandard());
  if (std::none_of(aggiornamenti.begin(), aggiornamenti.end(),
                   [](const GuardiaGit::Aggiornamento& a) { return a.ref.rfind("refs/heads/", 0) == 0; }))
    return 0;
  // Only branch names and reservations are needed: the sessions' lists of
  // files are thinned as for a stop.
  const auto registro = leggiRegistroPer(Dove::registro(), "");
  if (!registro) return 0;
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  const std::string chiave = progettoQui(cwd, *registro);
  const double ora = Sistema::adesso();
  if (auto risposta = GuardiaGit::decidiRiferimenti(chiave, aggiornamenti, registro, ora, false)) {
    rifiuta(*risposta);
    return 1;
  }
  const ProgettoRegistro* progetto = sorvegliato(chiave, registro, ora, false);
  if (!progetto) return 0;
  for (const auto& a : GuardiaGit::ramiDaControllare(aggiornamenti, *progetto)) {
    const std::string ramo = a.ref.substr(std::string_view("refs/heads/").size());
    // A caller that does not say which value it replaces (git update-ref
    // without an old value) leaves zeros: the ref, still locked and not yet
    // moved, gives it. A new branch brings in what it changes since it left
    // the trunk.
    auto portatiDa = [&](const std::string& revisioni) {
      return Git::run(cwd, {"diff", "--name-only", "--no-renames", "-z", revisioni, "--"}, 8, false, false);
    };
    auto esito = portatiDa((GuardiaGit::nullo(a.vecchio) ? a.ref : a.vecchio) + ".." + a.nuovo);
    if (!esito.ok && GuardiaGit::nullo(a.vecchio)) esito = portatiDa("refs/heads/" + progetto->tronco + "..." + a.nuovo);
    std::vector<std::string> portati = esito.ok ? Sistema::pezzi(esito.out, '\0') : std::vector<std::string>{};
    if (!GuardiaGit::prenotatoNelRamo(ramo, portati, *progetto)) continue;
    // Rebasing onto the collection, or merging it, brings in other branches'
    // merged work, reserved files included: only what the branch itself
    // changes since the collection, or the trunk, counts.
    for (const std::string& base : {"refs/heads/" + Nomi::ramoRaccolta, "refs/heads/" + progetto->tronco}) {
      const auto esito = Git::run(cwd, {"diff", "--name-only", "--no-renames", "-z", base + "..." + a.nuovo, "--"},
                                  8, false, false);
      if (!esito.ok) continue;
      const auto suoi = Sistema::pezzi(esito.out, '\0');
      std::erase_if(portati, [&](const std::string& p) { return std::find(suoi.begin(), suoi.end(), p) == suoi.end(); });
    }
    if (auto risposta = GuardiaGit::prenotatoNelRamo(ramo, portati, *progetto)) {
      rifiuta(*risposta);
      return 1;
    }
  }
  return 0;
}

}  // namespace

namespace GuardiaGit {

std::string cartellaHook(const std::string& cwd) { return cartelleHook(cwd).comune; }

CartelleHook cartelleHook(const std::string& cwd, Mondo& mondo) {
  const auto esito = mondo.git(cwd, {"rev-parse", "--git-common-dir", "--git-path", "hooks"}, 5);
  const auto righe = esito.ok ? Sistema::pezzi(esito.out, '\n') : std::vector<std::string>{};
  CartelleHook c;
  c.comune = assoluto(cwd, !righe.empty() ? righe[0] : ".git") + "/hooks";
  // A relative core.hooksPath is taken from the top of the working tree,
  // where git runs hooks, and git prints it relative to `cwd`.
  c.usata = Vigile::risolto(cwd, righe.size() > 1 ? righe[1] : c.comune);
  return c;
}

std::optional<std::string> altroPercorso(const CartelleHook& cartelle) {
  if (cartelle.usata == Vigile::risolto("/", cartelle.comune)) return std::nullopt;
  return "Drumo: git usa gli hook in " + cartelle.usata +
         " (core.hooksPath), non quelli di Drumo: la guardia via git resta spenta.";
}

std::string script(const std::string& nome, const std::string& agente) {
  std::string citato;
  for (char c : agente) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') citato += '\\';
    citato += c;
  }
  return "#!/bin/sh\n" + segno + ": scritto da Drumo, si toglie da Drumo\n" + "\"" + citato + "\" githook " + nome +
         " \"$@\"\n";
}

bool installata(const std::string& cwd, Mondo& mondo) {
  const auto cartelle = cartelleHook(cwd, mondo);
  return !altroPercorso(cartelle) && nostro(cartelle.comune + "/pre-push") &&
         esiste(cartelle.comune + "/reference-transaction");
}

EsitoInstallazione installa(const std::string& cwd, const std::string& agente) {
  const auto cartelle = cartelleHook(cwd);
  // Scripts that git never runs would be a guard that says it is on while it
  // is off.
  if (auto rifiuto = altroPercorso(cartelle)) return {false, std::move(*rifiuto)};
  const std::string& cartella = cartelle.comune;
  Sistema::creaCartelle(cartella);
  std::vector<std::string> saltati;
  for (const auto& nome : nomi) {
    const std::string percorso = cartella + "/" + nome;
    if (esiste(percorso) && !nostro(percorso)) {
      saltati.push_back(nome);
      continue;
    }
    if (!Sistema::scriviAtomico(percorso, script(nome, agente), 0755))
      return {false, "Non riesco a scrivere in " + cartella + "."};
    // The umask may have taken bits away: git runs only executable hooks.
    std::error_code ec;
    std::filesystem::permissions(percorso, std::filesystem::perms(0755), ec);
  }
  if (saltati.empty()) return {true, "Guardia via git accesa."};
  std::string elenco;
  for (const auto& nome : saltati) elenco += (elenco.empty() ? "" : ", ") + nome;
  return {true, "Guardia via git accesa. Non ho toccato gli hook che avevi già: " + elenco + "."};
}

void togli(const std::string& cwd) {
  const std::string cartella = cartellaHook(cwd);
  for (const auto& nome : nomi) {
    const std::string percorso = cartella + "/" + nome;
    if (nostro(percorso)) Sistema::cancella(percorso);
  }
}

bool soloRaccolta(const Unione& unione) {
  if (unione.raccolta.empty() || unione.commit.empty()) return false;
  for (const auto& commit : unione.commit)
    if (commit != unione.raccolta) return false;
  return true;
}

std::string comune(const std::string& cwd) {
  std::string cartella;
  if (const char* c = variabile("GIT_COMMON_DIR")) {
    cartella = assoluto(cwd, c);
  } else if (const char* d = variabile("GIT_DIR")) {
    cartella = comuneDi(assoluto(cwd, d));
  } else if (std::string git = Sistema::cartellaGit(cwd); !git.empty()) {
    cartella = comuneDi(git);
  }
  if (cartella.empty() || !Sistema::cartellaEsiste(cartella)) {
    const auto esito = Git::run(cwd, {"rev-parse", "--git-common-dir"}, 5, false);
    if (!esito.ok || esito.out.empty()) return "";
    cartella = assoluto(cwd, esito.out);
  }
  return canonico(cartella);
}

std::string progettoDi(const std::string& comune, const Registro& registro) {
  if (comune.empty()) return "";
  for (const auto& [chiave, progetto] : registro.progetti) {
    const std::string git = Sistema::cartellaGit(chiave);
    if (!git.empty() && canonico(comuneDi(git)) == comune) return chiave;
  }
  return "";
}

std::optional<std::string> decidi(const std::string& nome, const std::string& chiave, const std::string& ramo,
                                  const std::vector<std::string>& inScena, const std::optional<Registro>& registro,
                                  double ora, bool io, const std::string& drumo, const Unione& unione) {
  const ProgettoRegistro* sorvegliatoQui = sorvegliato(chiave, registro, ora, io);
  if (!sorvegliatoQui) return std::nullopt;
  const ProgettoRegistro& progetto = *sorvegliatoQui;

  if (nome == "pre-push") return "Drumo: niente push da qui. Il tronco lo muove chi usa Drumo." + seSeiTu;
  const auto unioneRifiutata = [&] {
    return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + drumo +
           " pronto \"cosa hai fatto\". L'unione è rimasta a metà: annullala con git merge --abort." + seSeiTu;
  };
  if (nome == "pre-merge-commit") {
    // Bringing the collection branch into one's own branch is how an agent
    // fixes a branch that does not merge; every other merge is Drumo's job.
    if (soloRaccolta(unione)) return std::nullopt;
    return unioneRifiutata();
  }
  if (nome == "pre-commit") {
    // A merge that stopped on conflicts is concluded with git commit, which
    // never passes through pre-merge-commit: the same rule holds here.
    if (!unione.commit.empty() && !soloRaccolta(unione)) return unioneRifiutata();
    // Files that come from the collection branch are other branches' merged
    // work, reserved or not: the agent must keep them to merge correctly.
    return prenotatoNelRamo(ramo, soloRaccolta(unione) ? unione.oltreRaccolta : inScena, progetto);
  }
  return std::nullopt;
}

std::optional<std::string> prenotatoNelRamo(const std::string& ramo, const std::vector<std::string>& portati,
                                            const ProgettoRegistro& progetto) {
  for (const auto& percorso : portati)
    if (auto chi = Prenotazioni::chi(percorso, progetto.prenotazioni, ramo))
      return "Drumo: " + percorso + " è prenotato dal ramo " + *chi + ". Toglilo dal commit: git restore --staged \"" +
             percorso + "\"." + seSeiTu;
  return std::nullopt;
}

bool nullo(std::string_view id) {
  return !id.empty() && id.find_first_not_of('0') == std::string_view::npos;
}

std::optional<std::string> decidiRiferimenti(const std::string& chiave, const std::vector<Aggiornamento>& aggiornamenti,
                                             const std::optional<Registro>& registro, double ora, bool io) {
  const ProgettoRegistro* progetto = sorvegliato(chiave, registro, ora, io);
  if (!progetto) return std::nullopt;
  const std::string tronco = "refs/heads/" + progetto->tronco;
  const std::string raccolta = "refs/heads/" + Nomi::ramoRaccolta;
  // A worktree checked out on the trunk lists it unchanged: that moves nothing.
  for (const auto& a : aggiornamenti)
    if ((a.ref == tronco || a.ref == raccolta) && (a.vecchio != a.nuovo || nullo(a.nuovo)))
      return "Drumo: il tronco e la raccolta li muove solo Drumo." + seSeiTu;
  return std::nullopt;
}

std::vector<Aggiornamento> ramiDaControllare(const std::vector<Aggiornamento>& aggiornamenti,
                                             const ProgettoRegistro& progetto) {
  std::vector<Aggiornamento> scelti;
  for (const auto& a : aggiornamenti) {
    if (a.ref.rfind("refs/heads/", 0) != 0 || nullo(a.nuovo) || a.vecchio == a.nuovo) continue;
    const std::string_view ramo = std::string_view(a.ref).substr(std::string_view("refs/heads/").size());
    if (ramo == progetto.tronco || ramo == Nomi::ramoRaccolta) continue;
    if (std::any_of(progetto.sessioni.begin(), progetto.sessioni.end(),
                    [&](const Sessione& s) { return s.ramo == ramo; }))
      scelti.push_back(a);
  }
  return scelti;
}

std::vector<Aggiornamento> aggiornamentiDa(std::string_view righe) {
  std::vector<Aggiornamento> aggiornamenti;
  for (auto riga : Sistema::pezzi(righe, '\n')) {
    if (!riga.empty() && riga.back() == '\r') riga.pop_back();
    const auto primo = riga.find(' ');
    const auto secondo = primo == std::string::npos ? primo : riga.find(' ', primo + 1);
    if (secondo == std::string::npos || secondo + 1 == riga.size()) continue;
    aggiornamenti.push_back({riga.substr(0, primo), riga.substr(primo + 1, secondo - primo - 1), riga.substr(secondo + 1)});
  }
  return aggiornamenti;
}

}  // namespace GuardiaGit

int32_t githook(const std::string& nome, const std::string& drumo, const std::vector<std::string>& daGit) {
  if (nome == "reference-transaction") return transazione(daGit);
  std::error_code ec;
  // Git runs hooks at the top of the working tree.
  const std::string cwd = std::filesystem::current_path(ec).string();
  const auto registro = leggiRegistro();
  if (!registro) return 0;
  const std::string chiave = progettoQui(cwd, *registro);

  const std::string ramo = Git::run(cwd, {"rev-parse", "--abbrev-ref", "HEAD"}, 5).out;

  // Without rename detection a renamed file counts under its old path too, so
  // git mv cannot carry a reserved file out of another branch's hands.
  const std::vector<std::string> inScena =
      nome == "pre-commit"
          ? Sistema::pezzi(
                Git::run(cwd, {"diff", "--cached", "--name-only", "--no-renames", "-z"}, 8, false, false).out, '\0')
          : std::vector<std::string>{};

  // What is being merged, and the commit of the collection branch.
  GuardiaGit::Unione unione;
  if (nome == "pre-merge-commit") {
    unione.commit = commitInUnione(environ);
  } else if (nome == "pre-commit") {
    // A merge that stopped on conflicts is concluded with git commit, which
    // runs pre-commit instead, while this worktree's MERGE_HEAD names what
    // is being merged.
    const auto cartellaGit = Git::run(cwd, {"rev-parse", "--git-dir"}, 5, false);
    if (cartellaGit.ok && !cartellaGit.out.empty())
      unione.commit = righe(Sistema::leggiFile(assoluto(cwd, cartellaGit.out) + "/MERGE_HEAD").value_or(""));
  }
  if (!unione.commit.empty()) {
    const auto punta =
        Git::run(cwd, {"rev-parse", "--verify", "--quiet", "refs/heads/" + Nomi::ramoRaccolta}, 5, false);
    if (punta.ok) unione.raccolta = punta.out;
    if (nome == "pre-commit" && GuardiaGit::soloRaccolta(unione))
      unione.oltreRaccolta = Sistema::pezzi(
          Git::run(cwd, {"diff", "--cached", "--name-only", "--no-renames", "-z", unione.raccolta, "--"}, 8, false,
                   false)
              .out, '\0');
  }

  const auto risposta =
      GuardiaGit::decidi(nome, chiave, ramo, inScena, registro, Sistema::adesso(), drumoIo(), drumo, unione);
  if (!risposta) return 0;
  rifiuta(*risposta);
  return 1;
}
