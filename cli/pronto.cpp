#include "cli/pronto.h"

#include "core/git.h"
#include "core/impostazioni.h"
#include "core/pronti.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/testo.h"
#include "core/sistema/tempo.h"

#include <sys/stat.h>

#include <filesystem>
#include <cstdio>
#include <optional>
#include <system_error>

namespace {

std::string cartellaCorrente() {
  std::error_code errore;
  auto qui = std::filesystem::current_path(errore);
  return errore ? std::string(".") : qui.string();
}

// The head of the worktree holding `cartella`, read from its files: the
// nearest folder up from it with a .git entry is the worktree's top.
std::string testaQui(const std::string& cartella) {
  std::string qui = cartella;
  while (true) {
    if (!Sistema::cartellaGit(qui).empty()) return Git::testaSenzaGit(qui);
    const std::string padre = Sistema::cartellaDi(qui);
    if (padre.empty() || padre == qui) return "";
    qui = padre;
  }
}

// Whether the worktree at `cartella` has changes not committed, from `git
// status --porcelain -z --untracked-files=all`. Inside the agent's own
// sandbox the paths it hides show up as new files that are character
// devices (its mask): they are nobody's work.
bool modificheNonSalvate(const std::string& cartella, std::string_view stato) {
  // The paths are from the worktree's top folder.
  std::optional<std::string> cima;
  for (const auto& voce : Sistema::pezzi(stato, '\0')) {
    if (voce.size() < 4) continue;
    if (!voce.starts_with("?? ")) return true;
    if (!cima) cima = Git::run(cartella, {"rev-parse", "--show-toplevel"}, 5).out;
    struct stat st;
    if (cima->empty() || lstat((*cima + "/" + voce.substr(3)).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return true;
  }
  return false;
}

}  // namespace

std::pair<int32_t, std::string> prontoTesto(const std::string& nota, bool annulla) {
  const std::optional<Posizione> qui = doveSono();
  if (!qui) return {1, "Drumo: questa cartella non è un progetto Git."};
  const std::string& radice = qui->progetto;
  const std::string& ramo = qui->ramo;

  if (!Impostazioni::leggi(radice).guardia)
    return {1, "Drumo: la guardia non è accesa su questo progetto. Si accende da Drumo, nel pannello Rami."};

  // A withdrawal needs no other check: the answer is the same whether or not
  // the branch was queued, on the trunk too.
  if (annulla) {
    if (const Dove::Cambio c = Pronti::annulla(radice, ramo); !c) return {1, c.messaggio()};
    return {0, "Drumo: " + ramo + " non è più in coda."};
  }

  const std::string tronco = Raccoglitore::tronco(radice);
  if (ramo == tronco) return {1, "Drumo: sei sul tronco (" + tronco + "). Si dichiara pronto un ramo di lavoro."};

  const std::string cartella = cartellaCorrente();
  // The declaration names its commit exactly, read before the checks: a
  // commit made a moment later, in the same second too, is not covered.
  const std::string testa = testaQui(cartella);
  const auto stato = Git::run(cartella, {"status", "--porcelain", "-z", "--untracked-files=all"}, 8, false, false);
  if (modificheNonSalvate(cartella, stato.out))
    return {1, "Drumo: hai modifiche non salvate. Fai commit dei tuoi file, per nome, poi rilancia."};

  // Only a plain "0" refuses: a trunk git does not know makes the count fail,
  // and the branch goes ahead.
  if (Git::run(cartella, {"rev-list", "--count", tronco + ".." + ramo}, 8).out == "0")
    return {1, "Drumo: questo ramo non ha commit nuovi rispetto a " + tronco + "."};

  if (const Dove::Cambio c = Pronti::dichiara(radice, ramo, nota, Sistema::adesso(), testa); !c)
    return {1, c.messaggio()};
  return {0, "Drumo: " + ramo + " è in coda. Lo unisco io nella raccolta appena tocca a lui."};
}

int32_t pronto(const std::string& nota, bool annulla) {
  auto [stato, testo] = prontoTesto(nota, annulla);
  std::fwrite(testo.data(), 1, testo.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return stato;
}
