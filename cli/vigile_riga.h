// How the guard reads a shell line: as the shell itself would split it into
// commands and words, without running anything. Quoting, operators,
// subshells, heredocs, `cd` followed through the list, `sh -c` and `eval`
// read again, and the wrappers that run their arguments (sudo, env,
// timeout, xargs ...) seen through. What the line alone cannot tell (the
// value of a command substitution, of a variable of the agent's own, a
// glob) is marked as unknown, never guessed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vigile {

/// One word as the program receives it, after quote removal and the
/// expansions the line itself tells ($PWD, $HOME, ${HOME}, ~).
struct Parola {
  /// The word's text; where part of it is unknown, that part as written.
  std::string testo;
  /// False when part of the word cannot be known from the line: a command
  /// substitution, another variable, a glob, a brace expansion.
  bool nota = true;
  /// An unknown word equals no text.
  bool operator==(std::string_view t) const { return nota && testo == t; }
  bool operator==(const Parola&) const = default;
};

/// One simple command of the line, as it would be run.
struct Lancio {
  /// The command and its arguments, the wrappers that only run their
  /// arguments left out: `sudo -u x timeout 5 cp a b` is cp a b. Empty for
  /// a line of assignments or redirections alone.
  std::vector<Parola> parole;
  /// The NAME=value words before it (and env's); `export` and its kin are
  /// ordinary commands, their assignments among their words.
  std::vector<Parola> assegnazioni;
  /// What its redirections write: >, >>, >|, &>, &>>, <>, >&FILE.
  std::vector<Parola> scritture;
  /// What its redirections read: <, <>, <&FILE (heredocs are data).
  std::vector<Parola> letture;
  /// The folder it runs in, absolute; nothing once the line moved to a
  /// folder it cannot tell (cd -, cd "$X", popd).
  std::optional<std::string> cartella;

  /// The program's name: the first word without its folder ("/bin/rm" is
  /// rm); "" when there is none or it is unknown.
  std::string_view programma() const;
  bool operator==(const Lancio&) const = default;
};

/// Every simple command of the line in the order the shell meets them:
/// what a command substitution runs comes before the command that holds it,
/// what `sh -c` or `eval` runs right after it. `cartella` is where the line
/// starts ("" when unknown), `casa` the agent's home folder ("" when unknown).
std::vector<Lancio> leggiRiga(std::string_view riga, std::string_view cartella = {}, std::string_view casa = {});

/// `percorso` as the absolute path it names from `lancio`'s folder, its
/// "." and ".." steps resolved by name; nothing when the word is unknown or
/// relative to an unknown folder.
std::optional<std::string> percorsoDi(const Lancio& lancio, const Parola& percorso);

}  // namespace Vigile
