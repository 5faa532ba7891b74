// What DrumoApp's loop, passes, merge runs and team mode ask of the world
// outside: git, the other child processes (the verification), and the
// clock. One small interface, so that they can be run against a fake in
// tests for the interleavings that real git and real time cannot be made to
// show (a clock stepped back, a git that never answers, a verification that
// never ends); the real one is the default everywhere.
#pragma once

#include "core/git.h"
#include "core/sistema/processo.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class Mondo {
public:
  virtual ~Mondo() = default;
  /// As Git::run.
  virtual Git::Esito git(const std::string& cartella, const std::vector<std::string>& argomenti, double limite,
                         bool errori = true, bool taglia = true,
                         const std::map<std::string, std::string>& ambiente = {},
                         const std::function<bool()>& fermato = {}) = 0;
  /// As Sistema::esegui: a child that is not git, such as the verification,
  /// which may run for minutes and is stopped by its limit or `fermato`.
  virtual Sistema::Risultato esegui(const Sistema::Comando& comando) = 0;
  /// The wall clock, seconds since 1970: for the stamps that people and the
  /// registry's readers see.
  virtual double adesso() = 0;
  /// Seconds on a clock that never steps, from an arbitrary start: for every
  /// interval, so that moving the wall clock moves none of them.
  virtual double monotono() = 0;
};

/// Real git through Git::run, the system's clocks.
Mondo& mondoReale();
