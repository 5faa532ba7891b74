#include "app/unione.h"

#include "app/verifica.h"
#include "app/worktree.h"

#include "core/nomi.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/impronta.h"
#include "core/sistema/file.h"
#include "core/sistema/processo.h"
#include "core/sistema/testo.h"


#include <algorithm>
#include <filesystem>
#include <chrono>
#include <set>

namespace Unione {
std::string cartellaRaccolta(const std::string& progetto) {
  return Dove::base() + "/raccolte/" + improntaEsadecimale(progetto);
}

std::string cartellaCandidati(const std::string& progetto) {
  return Dove::base() + "/candidati/" + improntaEsadecimale(progetto);
}

bool dellApplicazione(const std::string& progetto, const std::string& percorso) {
  return percorso == cartellaRaccolta(progetto) || percorso.starts_with(cartellaCandidati(progetto) + "/");
}

void togliCandidati(const std::string& progetto, Mondo& mondo) {
  const std::string cartella = cartellaCandidati(progetto);
  if (!Sistema::cartellaEsiste(cartella)) return;
  std::error_code errore;
  for (const auto& voce : std::filesystem::directory_iterator(cartella, errore))
    mondo.git(progetto, {"worktree", "remove", "--force", "--force", voce.path().string()}, 30);
  std::filesystem::remove_all(cartella, errore);
  mondo.git(progetto, {"worktree", "prune"}, 5);
}

std::string messaggio(const std::string& ramo, const std::string& commit, const std::string& nota) {
  std::string m = "drumo: " + ramo + " nella raccolta (" + commit.substr(0, 7) + ")";
  if (nota.empty()) return m;
  // One line: a note that spans several shows as one.
  std::string riga = nota;
  for (char& c : riga)
    if (c == '\n' || c == '\r') c = ' ';
  return m + " — " + riga;
}

std::string preparaRaccolta(const std::string& progetto, const std::string& tronco, Mondo& mondo) {
  const std::string cartella = cartellaRaccolta(progetto);
  const std::string& ramo = Nomi::ramoRaccolta;
  if (!mondo.git(progetto, {"rev-parse", "--verify", "--quiet", "refs/heads/" + ramo}, 5).ok) {
    auto creato = mondo.git(progetto, {"branch", ramo, tronco}, 5);
    if (!creato.ok) return "non riesco a creare " + ramo + ": " + creato.out;
  }
  if (Sistema::cartellaEsiste(cartella) && !Sistema::cartellaGit(cartella).empty()) return "";
  // A worktree folder removed by hand leaves git's record of it behind.
  mondo.git(progetto, {"worktree", "prune"}, 5);
  Sistema::creaCartelle(Sistema::cartellaDi(cartella));
  // Detached: the collection branch moves only once a merge has passed its
  // verification, so nobody ever sees an unverified merge in it.
  auto aggiunto = mondo.git(progetto, {"worktree", "add", "--quiet", "--detach", cartella, ramo}, 30);
  if (!aggiunto.ok) return "non riesco a preparare la raccolta: " + aggiunto.out;
  return "";
}

std::vector<std::string> uniti(const std::string& progetto, Mondo& mondo) {
  auto r = mondo.git(progetto,
                    {"for-each-ref", "--format=%(refname:short)", "--merged=refs/heads/" + Nomi::ramoRaccolta,
                     "refs/heads"},
                    5);
  if (!r.ok) return {};
  return Sistema::pezzi(r.out, '\n');
}

bool antenato(const std::string& progetto, const std::string& a, const std::string& b, Mondo& mondo) {
  return mondo.git(progetto, {"merge-base", "--is-ancestor", a, b}, 5).ok;
}

std::string coda(const std::string& uscita, size_t massimo) { return std::string(Sistema::fineUtf8(uscita, massimo)); }

void cicatrizza(std::vector<Cicatrice>& cicatrici, const Scontro& scontro, const std::string& ramo, double ora) {
  for (const auto& f : scontro.file) {
    auto it = std::find_if(cicatrici.begin(), cicatrici.end(), [&](const Cicatrice& c) { return c.file == f; });
    if (it == cicatrici.end()) it = cicatrici.insert(cicatrici.end(), Cicatrice{f, 0, 0, {}});
    it->volte += 1;
    it->ultimo = ora;
    for (const auto& r : {ramo, scontro.con})
      if (!r.empty() && std::find(it->rami.begin(), it->rami.end(), r) == it->rami.end()) it->rami.push_back(r);
    std::sort(it->rami.begin(), it->rami.end());
  }
  std::sort(cicatrici.begin(), cicatrici.end(), [](const Cicatrice& a, const Cicatrice& b) { return a.file < b.file; });
}

Esito unisci(const std::string& progetto, const std::string& tronco, const std::string& ramo,
             const std::string& commit, const std::string& verifica, double limiteVerifica,
             const std::vector<std::pair<std::string, std::vector<std::string>>>& giaUniti, double ora,
             const std::string& messaggio, const std::function<void(VerificaInCorso&)>& mentre,
             const std::function<bool()>& ancora, Mondo& mondo) {
  Esito esito;
  const std::string cartella = cartellaRaccolta(progetto);
  if (!mondo.git(progetto, {"rev-parse", "--verify", "--quiet", "refs/heads/" + ramo}, 5).ok) {
    esito.errore = "il ramo " + ramo + " non esiste più";
    return esito;
  }
  // Start from the collection's tip, clean, whatever a previous run that died
  // half-way left behind.
  auto punta = mondo.git(cartella, {"rev-parse", "--verify", "--quiet", "refs/heads/" + Nomi::ramoRaccolta}, 5);
  if (!punta.ok) {
    esito.errore = "non trovo " + Nomi::ramoRaccolta;
    return esito;
  }
  const std::string prima = punta.out;
  mondo.git(cartella, {"merge", "--abort"}, 10);
  mondo.git(cartella, {"checkout", "--quiet", "--force", "--detach", prima}, 30);
  mondo.git(cartella, {"reset", "--hard", "--quiet", prima}, 30);
  // The merge commit needs an identity; without one of the person's, it is Drumo's.
  std::map<std::string, std::string> identita;
  if (!mondo.git(cartella, {"var", "GIT_COMMITTER_IDENT"}, 5).ok)
    identita = {{"GIT_AUTHOR_NAME", "Drumo"}, {"GIT_AUTHOR_EMAIL", "drumo@localhost"},
                {"GIT_COMMITTER_NAME", "Drumo"}, {"GIT_COMMITTER_EMAIL", "drumo@localhost"}};
  // A declared commit behind the tip merges with the message the branch would give.
  std::vector<std::string> argomenti = {"merge", "--no-ff", "--no-edit", "--quiet"};
  if (!messaggio.empty()) argomenti.insert(argomenti.end(), {"-m", messaggio});
  if (commit.empty())
    argomenti.push_back("refs/heads/" + ramo);
  else if (messaggio.empty())
    argomenti.insert(argomenti.end(), {"-m", "Merge branch '" + ramo + "'", commit});
  else
    argomenti.push_back(commit);
  auto fusione = mondo.git(cartella, argomenti, 60, true, true, identita);
  if (!fusione.ok) {
    auto contesi = mondo.git(cartella, {"diff", "--name-only", "--diff-filter=U", "-z"}, 8, false, false);
    std::vector<std::string> file = Sistema::pezzi(contesi.out, '\0');
    std::sort(file.begin(), file.end());
    mondo.git(cartella, {"merge", "--abort"}, 10);
    mondo.git(cartella, {"reset", "--hard", "--quiet", prima}, 30);
    if (file.empty()) {
      esito.errore = "git non è riuscito a unire " + ramo + ": " + fusione.out;
      return esito;
    }
    // The clash is with the merged branch that touched one of the files; else
    // with the trunk itself.
    std::string con = tronco;
    for (const auto& [altro, suoi] : giaUniti) {
      if (altro == ramo) continue;
      bool tocca = std::any_of(file.begin(), file.end(), [&](const std::string& f) {
        return std::find(suoi.begin(), suoi.end(), f) != suoi.end();
      });
      if (tocca) {
        con = altro;
        break;
      }
    }
    esito.scontro = Scontro{con, file};
    return esito;
  }
  // A branch deleted or withdrawn while it merged, or while it was
  // verified, does not come in: the collection worktree goes back to the tip.
  auto lasciato = [&] {
    if (!ancora || ancora()) return false;
    mondo.git(cartella, {"reset", "--hard", "--quiet", prima}, 30);
    esito.lasciato = true;
    return true;
  };
  // Only a verified merge moves the collection branch, and only from where it was.
  auto pubblica = [&] {
    auto mosso = mondo.git(cartella, {"update-ref", "refs/heads/" + Nomi::ramoRaccolta, "HEAD", prima}, 5);
    if (!mosso.ok) esito.errore = "non riesco a spostare " + Nomi::ramoRaccolta + ": " + mosso.out;
    esito.unito = mosso.ok;
  };
  if (lasciato()) return esito;
  if (verifica.empty()) {
    pubblica();
    return esito;
  }
  VerificaInCorso inCorso(verifica, cartella, limiteVerifica, mondo);
  if (mentre) mentre(inCorso);
  const auto r = inCorso.fine();
  esito.durata = r.durata;
  bool riuscita = r.riuscita;
  std::string uscita = coda(r.uscita, 4000);
  if (r.scaduta) uscita += "\n(fermata dopo " + std::to_string(int(limiteVerifica)) + " secondi)";
  esito.verifica = Verifica{verifica, riuscita ? "riuscita" : "fallita", ora, uscita};
  if (lasciato()) return esito;
  if (riuscita) {
    pubblica();
  } else {
    mondo.git(cartella, {"reset", "--hard", "--quiet", prima}, 30);
    esito.scontro = Scontro{"", {}};
  }
  return esito;
}

std::optional<std::vector<std::string>> conflitti(const std::string& progetto, const std::string& a,
                                                  const std::string& b, Mondo& mondo) {
  auto r = mondo.git(progetto, {"merge-tree", "--write-tree", "--name-only", "--no-messages", a, b}, 30, false, false);
  if (r.timedOut) return std::nullopt;
  auto linee = Sistema::pezzi(r.out, '\n');
  if (r.ok) return std::vector<std::string>{};
  // Exit 1 means conflicts: the tree on the first line, then the files.
  if (linee.empty() || linee[0].size() < 40) return std::nullopt;
  std::vector<std::string> file(linee.begin() + 1, linee.end());
  std::sort(file.begin(), file.end());
  file.erase(std::unique(file.begin(), file.end()), file.end());
  return file;
}

}  // namespace Unione
