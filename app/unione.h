// The application's merging: the collection worktree of a project, one
// ready branch at a time merged into it, the verification after each merge,
// and the conflicts predicted between branches before anyone merges.
#pragma once

#include "app/stato.h"
#include "core/mondo.h"
#include "core/registro.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class VerificaInCorso;

namespace Unione {

// Every question below is asked of git, and the verification run, through
// `mondo`: the real one unless a test hands its own.

/// Where the application keeps the project's collection worktree: a folder
/// of its own under the data folder, one per project.
std::string cartellaRaccolta(const std::string& progetto);

/// Makes sure the collection branch exists (from the trunk) and is checked
/// out in the collection worktree. Empty on success, else what went wrong.
std::string preparaRaccolta(const std::string& progetto, const std::string& tronco, Mondo& mondo = mondoReale());

/// The branches whose tip is already in the collection branch.
std::vector<std::string> uniti(const std::string& progetto, Mondo& mondo = mondoReale());

/// Whether commit `a` is in the history of `b` (both as git names them).
bool antenato(const std::string& progetto, const std::string& a, const std::string& b, Mondo& mondo = mondoReale());

struct Esito {
  bool unito = false;                    // the branch is in the collection now
  std::optional<Scontro> scontro;        // why not
  std::optional<Verifica> verifica;      // the verification that ran, if any
  std::string errore;                    // a fault of ours or of git, not of the branch
  double durata = 0;                     // seconds the verification ran
  bool lasciato = false;                 // `ancora` said no: undone, nothing to record
};

/// Merges `commit` of branch `ramo` (its tip when empty) into the collection
/// worktree and, when that works and a verification command is set, runs it
/// there with a time limit; a failed verification undoes the merge.
/// `giaUniti` tells which merged branch a conflict clashes with; else it is
/// with the trunk. `messaggio` is the merge commit's ("" for git's own);
/// `mentre` is told of the verification once it runs. `ancora` is asked
/// after the merge and again after the verification, before the collection
/// moves, whether the branch is still to come in: a branch deleted or
/// withdrawn meanwhile is undone and the outcome is `lasciato`.
Esito unisci(const std::string& progetto, const std::string& tronco, const std::string& ramo,
             const std::string& commit, const std::string& verifica, double limiteVerifica,
             const std::vector<std::pair<std::string, std::vector<std::string>>>& giaUniti, double ora,
             const std::string& messaggio = "", const std::function<void(VerificaInCorso&)>& mentre = {},
             const std::function<bool()>& ancora = {}, Mondo& mondo = mondoReale());

/// The message of the collection's merge commit that brings in `commit` of
/// `ramo`, declared with `nota`: "drumo: uno nella raccolta (a1b2c3d) — la
/// cassa nuova"; the trunk's has no note.
std::string messaggio(const std::string& ramo, const std::string& commit, const std::string& nota);

/// Where the application builds the project's candidates: one detached
/// worktree each, under a folder of its own in the data folder.
std::string cartellaCandidati(const std::string& progetto);

/// Whether the worktree at `percorso` is the application's own (the
/// collection's or a candidate's), never an agent's.
bool dellApplicazione(const std::string& progetto, const std::string& percorso);

/// Removes the candidates' worktrees a run left behind (a DrumoApp killed
/// half-way); nothing when there are none.
void togliCandidati(const std::string& progetto, Mondo& mondo = mondoReale());

/// The files on which two tips would conflict, from git merge-tree, which
/// touches no worktree; nothing when git cannot tell.
std::optional<std::vector<std::string>> conflitti(const std::string& progetto, const std::string& a,
                                                  const std::string& b, Mondo& mondo = mondoReale());

/// Counts one more conflict of each file in the scars.
void cicatrizza(std::vector<Cicatrice>& cicatrici, const Scontro& scontro, const std::string& ramo, double ora);

/// The last `massimo` bytes of a command's output, cut at a UTF-8 boundary.
std::string coda(const std::string& uscita, size_t massimo);

}  // namespace Unione
