// Fixtures for tests: a temporary folder that removes itself, a command run
// through /bin/sh with its output captured, a program left running in the
// background, a throwaway git repository.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace Supporto {

/// A fresh folder under the system's temporary folder, removed with all its
/// content when the object goes.
class CartellaTemporanea {
public:
  CartellaTemporanea();
  ~CartellaTemporanea();
  CartellaTemporanea(const CartellaTemporanea&) = delete;
  CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;
  const std::string& percorso() const { return percorso_; }
  /// The path of a name inside the folder.
  std::string operator/(const std::string& nome) const { return percorso_ + "/" + nome; }

private:
  std::string percorso_;
};

struct Esito {
  int stato = -1;          // exit status, or 128 + signal
  std::string out;         // standard output
  std::string err;         // standard error
};

/// Runs a shell command line (/bin/sh -c) in `cartella`, feeding `ingresso`
/// on standard input, with the extra environment `env`; waits for it.
Esito esegui(const std::string& comando, const std::string& cartella = ".",
             const std::string& ingresso = "",
             const std::map<std::string, std::string>& env = {});

/// Runs a program directly with its arguments (no shell), as esegui does.
Esito eseguiProgramma(const std::vector<std::string>& argomenti, const std::string& cartella = ".",
                      const std::string& ingresso = "",
                      const std::map<std::string, std::string>& env = {});

/// A program started in the background in a process group of its own, its
/// standard input /dev/null and its output appended to two files (both may
/// be one); the whole group is stopped when the object goes.
class Sfondo {
public:
  Sfondo(const std::vector<std::string>& argomenti, const std::string& cartella,
         const std::map<std::string, std::string>& env, const std::string& uscita = "/dev/null",
         const std::string& errori = "/dev/null");
  ~Sfondo();
  Sfondo(const Sfondo&) = delete;
  Sfondo& operator=(const Sfondo&) = delete;

  /// Still running; reaps it when it has ended.
  bool vivo();
  /// Sends the signal to the whole group.
  void segnala(int segnale);
  /// Sends the signal to the group and waits for the program, at most 30
  /// seconds, then kills the group; the exit status, or 128 + signal.
  int ferma(int segnale);

private:
  pid_t pid_ = -1;
  bool finito_ = false;
  int stato_ = -1;
};

/// The environment of a drumo run in tests: the data folder `casa` and none
/// of the machine's git configuration.
std::map<std::string, std::string> ambienteDrumo(const std::string& casa);
/// The same with a fixed git identity, for programs that commit.
std::map<std::string, std::string> ambienteDrumoConAutore(const std::string& casa);

/// The real drumo program run with `argomenti` in `cartella`, with the data
/// folder `casa` and none of the machine's git configuration.
Esito drumo(const std::vector<std::string>& argomenti, const std::string& cartella, const std::string& casa);

/// Quotes a word for /bin/sh.
std::string citato(const std::string& parola);

/// Writes a whole file, creating its parent folders.
void scrivi(const std::string& percorso, const std::string& contenuto);
/// Reads a whole file; "" when it cannot be read.
std::string leggi(const std::string& percorso);
bool esiste(const std::string& percorso);

/// A git repository with one commit on `main`, made in a fresh temporary
/// folder with a fixed identity, so tests never depend on the machine's git
/// configuration.
class Repo {
public:
  explicit Repo(const std::string& tronco = "main");
  const std::string& radice() const { return radice_; }
  /// Runs git with the given argument line (shell words) in `cartella`
  /// (default: the main worktree); fails the test on a non-zero status.
  std::string git(const std::string& argomenti, const std::string& cartella = "");
  /// Adds a linked worktree on a new branch, beside the main folder.
  std::string worktree(const std::string& ramo);
  /// Writes a file in `cartella` (default: the main worktree), adds it and commits.
  void commit(const std::string& file, const std::string& contenuto, const std::string& cartella = "");

private:
  CartellaTemporanea cartella_;
  std::string radice_;
};

}  // namespace Supporto
