#include "core/git.h"

#include "core/nomi.h"
#include "core/sistema/file.h"
#include "core/sistema/processo.h"
#include "core/sistema/testo.h"

#include <unistd.h>

#include <climits>
#include <string_view>

namespace Git {
namespace {

// Always this git: whatever PATH says, the agents' environment must not
// choose which program answers the guard's questions.
constexpr const char* programma = "/usr/bin/git";

// A small repository file as trimmed text; nothing when it cannot be read.
std::optional<std::string> leggiTesto(const std::string& percorso) {
  auto byte = Sistema::leggiFile(percorso);
  if (!byte) return std::nullopt;
  return std::string(Sistema::senzaSpazi(Sistema::riparaUtf8(*byte)));
}

}  // namespace

Esito run(const std::string& cartella, const std::vector<std::string>& argomenti, double timeout,
          bool stderr_, bool trim, const std::map<std::string, std::string>& env,
          const std::function<bool()>& fermato) {
  Sistema::Comando comando;
  comando.argomenti = {programma, "-C", cartella};
  comando.argomenti.insert(comando.argomenti.end(), argomenti.begin(), argomenti.end());
  // Optional locks off: concurrent status queries then never fight over the
  // index lock. DRUMO_IO lets Drumo's own commands through its git hooks.
  comando.ambiente = {{"GIT_OPTIONAL_LOCKS", "0"}, {Nomi::variabileIo, "1"}};
  for (const auto& [chiave, valore] : env) comando.ambiente[chiave] = valore;
  comando.erroriInUscita = stderr_;
  comando.limite = timeout;
  comando.fermato = fermato;
  // git's output is the answer its callers parse (lists of names, ids): a
  // part of it would be a wrong answer, so all of it is kept.
  comando.tenuti = 0;

  Sistema::Risultato risultato = Sistema::esegui(comando);
  Esito esito;
  if (!risultato.avviato) return esito;
  esito.timedOut = risultato.scaduto;
  esito.ok = !risultato.scaduto && risultato.stato == 0;
  esito.out = Sistema::riparaUtf8(risultato.uscita);
  if (trim) esito.out = std::string(Sistema::senzaSpazi(esito.out));
  return esito;
}

std::string testaSenzaGit(const std::string& cartella) {
  const std::string cartellaGit = Sistema::cartellaGit(cartella);
  if (cartellaGit.empty()) return "";

  auto testa = leggiTesto(cartellaGit + "/HEAD");
  if (!testa) return "";
  constexpr std::string_view prefissoRef = "ref: ";
  if (!testa->starts_with(prefissoRef)) return *testa;  // detached: the id itself
  const std::string ref = testa->substr(prefissoRef.size());

  std::string comune = cartellaGit;
  if (auto c = leggiTesto(cartellaGit + "/commondir"))
    comune = c->starts_with("/") ? *c : cartellaGit + "/" + *c;

  if (auto id = leggiTesto(cartellaGit + "/" + ref); id && !id->empty()) return *id;
  if (comune != cartellaGit)
    if (auto id = leggiTesto(comune + "/" + ref); id && !id->empty()) return *id;

  const std::string impacchettati = leggiTesto(comune + "/packed-refs").value_or("");
  const std::string coda = " " + ref;
  std::string_view resto = impacchettati;
  while (!resto.empty()) {
    auto a = resto.find('\n');
    std::string_view riga = resto.substr(0, a);
    resto = a == std::string_view::npos ? std::string_view() : resto.substr(a + 1);
    if (riga.empty() || !riga.ends_with(coda)) continue;
    auto inizio = riga.find_first_not_of(' ');
    if (inizio == std::string_view::npos) continue;
    return std::string(riga.substr(inizio, riga.find(' ', inizio) - inizio));
  }
  return "";
}

}  // namespace Git

std::optional<Posizione> doveSono() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return std::nullopt;
  const std::string qui = buf;
  Git::Esito ramo = Git::run(qui, {"rev-parse", "--abbrev-ref", "HEAD"}, 5);
  Git::Esito elenco = Git::run(qui, {"worktree", "list", "--porcelain"}, 5);
  if (!ramo.ok || !elenco.ok) return std::nullopt;

  auto progetto = Git::principaleDa(elenco.out);
  if (!progetto) return std::nullopt;
  return Posizione{*progetto, ramo.out};
}

std::optional<std::string> Git::principaleDa(std::string_view elenco) {
  constexpr std::string_view prefisso = "worktree ";
  while (!elenco.empty()) {
    auto fine = elenco.find('\n');
    std::string_view riga = elenco.substr(0, fine);
    if (riga.starts_with(prefisso)) return std::string(riga.substr(prefisso.size()));
    if (fine == std::string_view::npos) break;
    elenco.remove_prefix(fine + 1);
  }
  return std::nullopt;
}
