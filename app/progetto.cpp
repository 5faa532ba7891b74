#include "app/progetto.h"

#include "core/git.h"
#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"

std::string radiceDi(const std::string& cartella) {
  auto elenco = Git::run(cartella, {"worktree", "list", "--porcelain"}, 5);
  return Git::principaleDa(elenco.ok ? elenco.out : "").value_or("");
}

std::string nonUnProgetto(const std::string& cartella) { return "Drumo: " + cartella + " non è un progetto Git."; }

std::string programmaDrumo() { return Sistema::cartellaDi(Piattaforma::eseguibile()) + "/drumo"; }
