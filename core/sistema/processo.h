// Running a program as a child process with a hard time limit, knowing
// nothing of what the program is: arguments without a shell, its output
// captured, and the child with everything it started killed when late.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Sistema {

struct Comando {
  /// The program's path first, then its arguments; never passed to a shell.
  std::vector<std::string> argomenti;
  /// The folder the child starts in; "" keeps ours.
  std::string cartella = "";
  /// Added to a copy of our environment, overriding what is there.
  std::map<std::string, std::string> ambiente = {};
  /// True: standard error joins standard output in the captured bytes;
  /// false: it goes to /dev/null.
  bool erroriInUscita = true;
  /// True: standard input is /dev/null; false: the child shares ours.
  bool ingressoNullo = false;
  /// Seconds from the start after which the child's process group is killed.
  double limite = 5;
  /// The captured bytes kept at most: the last ones, as a terminal shows a
  /// long output's end, so a child that prints without end costs no more
  /// memory than this. 0 keeps every byte, for output that is data to parse.
  size_t tenuti = ultimiByte;
  static constexpr size_t ultimiByte = 64 * 1024;
  /// A descriptor the child gets as its standard input, in place of
  /// `ingressoNullo`'s choice; -1 for none. Ours stays open.
  int ingresso = -1;
  /// Asked a few times a second while the child runs: true ends it as the
  /// limit does, its whole group killed.
  std::function<bool()> fermato = {};
  /// Told of each piece of output as it comes, beside what is kept in
  /// `Risultato::uscita`: the caller sees it while the child runs.
  std::function<void(std::string_view)> ricevuto = {};
};

struct Risultato {
  bool avviato = false;   // the program was started at all
  int stato = -1;         // exit status, or 128 + the signal that ended it
  std::string uscita;     // the bytes read before the end (or the kill), the last `tenuti` of them
  size_t tralasciati = 0; // bytes read and dropped from the front to keep within `tenuti`
  bool scaduto = false;   // the limit came while the child was still running
  bool fermato = false;   // `fermato` said so while the child was still running
  bool interrotto = false;  // `interrompiTutti` killed it, or kept it from starting
};

/// Starts the command in a process group of its own and collects its output
/// until the pipe closes and the child has exited. At the limit the whole
/// group gets SIGKILL, so neither the child nor anything it started can keep
/// the caller waiting much beyond `limite`: reading stops shortly after the
/// kill even if a process that left the group still holds the pipe.
/// Single-threaded and safe to call from several threads at once.
Risultato esegui(const Comando& comando);

/// Kills, at once, the process groups of every child `esegui` is running in
/// this process, and keeps it from starting any more: for a program that
/// must stop now (a second Ctrl-C) and not after its children's time limits.
/// Safe to call from any thread.
void interrompiTutti();
/// True once `interrompiTutti` has been called.
bool interrotti();

/// A status as waitpid reports it, as a shell reports it: the exit status,
/// or 128 plus the signal that ended the process; -1 otherwise.
int statoDiUscita(int grezzo);

/// Replaces this process with the program `argomenti[0]`, given the rest as
/// its arguments, with the same environment and open files. Returns only
/// when the program could not be started, with errno set.
void sostituisci(const std::vector<std::string>& argomenti);

}  // namespace Sistema
