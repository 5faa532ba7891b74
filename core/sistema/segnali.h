// Stopping politely: the signals a user or a terminal sends to end a program
// (SIGINT, SIGTERM, SIGHUP) are noted instead of killing the process, so it
// can finish what it holds first; a sleep that wakes when one arrives.
#pragma once

namespace Sistema {

/// Catches SIGINT, SIGTERM and SIGHUP for its lifetime and restores the
/// previous handling afterwards. A signal that was ignored when the object was
/// made stays ignored (a program started under nohup keeps running). The
/// handler only notes the signal and wakes `dormi`; nothing else runs in it.
/// One object at a time per process.
class Segnali {
public:
  Segnali();
  ~Segnali();
  Segnali(const Segnali&) = delete;
  Segnali& operator=(const Segnali&) = delete;

  /// The first signal caught, 0 while none has come.
  int arrivato() const;
  /// How many signals were caught so far: a second one asks for more haste.
  int quanti() const;

  /// Sleeps `secondi`, returning early as soon as a signal is caught.
  void dormi(double secondi) const;
  /// Readable once a signal was caught, for a loop that polls other
  /// descriptors too; -1 when there is no such pipe (then poll's EINTR tells).
  int descrittore() const;
};

/// Ends the process by `segnale` with its default action, as if it had never
/// been caught, so the parent sees how it ended. Returns only if the signal
/// does not end the process.
void rialza(int segnale);

}  // namespace Sistema
