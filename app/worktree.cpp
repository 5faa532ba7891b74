#include "app/worktree.h"

#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"


#include <algorithm>
#include <filesystem>

std::vector<Worktree> leggiWorktree(std::string_view testo) {
  std::vector<Worktree> elenco;
  std::optional<Worktree> corrente;
  auto chiudi = [&] {
    if (corrente) elenco.push_back(std::move(*corrente));
    corrente.reset();
  };
  size_t inizio = 0;
  while (inizio <= testo.size()) {
    size_t fine = testo.find('\n', inizio);
    if (fine == std::string_view::npos) fine = testo.size();
    std::string_view riga = testo.substr(inizio, fine - inizio);
    inizio = fine + 1;
    if (riga.empty()) {
      chiudi();
      if (fine == testo.size()) break;
      continue;
    }
    size_t spazio = riga.find(' ');
    std::string_view chiave = riga.substr(0, spazio);
    std::string_view valore = spazio == std::string_view::npos ? std::string_view() : riga.substr(spazio + 1);
    if (chiave == "worktree") {
      chiudi();
      corrente = Worktree{};
      corrente->percorso = valore;
    } else if (!corrente) {
      continue;
    } else if (chiave == "HEAD") {
      corrente->testa = valore;
    } else if (chiave == "branch") {
      constexpr std::string_view prefisso = "refs/heads/";
      corrente->ramo = valore.substr(0, prefisso.size()) == prefisso ? valore.substr(prefisso.size()) : valore;
    } else if (chiave == "detached") {
      corrente->staccato = true;
    } else if (chiave == "bare") {
      corrente->spoglio = true;
    }
    if (fine == testo.size()) break;
  }
  chiudi();
  return elenco;
}

double ultimoCambio(const std::string& cartella, const std::vector<std::string>& file) {
  double ultimo = 0;
  auto guarda = [&](const std::string& percorso) { ultimo = std::max(ultimo, Piattaforma::ultimaModifica(percorso)); };
  const std::string git = Sistema::cartellaGit(cartella);
  if (!git.empty()) {
    guarda(git + "/index");
    guarda(git + "/HEAD");
    guarda(git + "/logs/HEAD");
  }
  for (const auto& f : file) guarda(cartella + "/" + f);
  return ultimo;
}

std::string cartellaGitComune(const std::string& cartella) {
  const std::string git = Sistema::cartellaGit(cartella);
  if (git.empty()) return "";
  auto comune = Sistema::leggiFile(git + "/commondir");
  if (!comune) return git;
  while (!comune->empty() && (comune->back() == '\n' || comune->back() == '\r')) comune->pop_back();
  if (comune->empty()) return git;
  std::string percorso =
      std::filesystem::path((*comune)[0] == '/' ? *comune : git + "/" + *comune).lexically_normal().string();
  while (percorso.size() > 1 && percorso.back() == '/') percorso.pop_back();
  return percorso;
}
