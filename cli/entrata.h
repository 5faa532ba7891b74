// The drumo program's entry: what it learns of itself at start-up, the
// command table, and the one-line JSON printer.
#pragma once

#include "core/json.h"
#include "core/sistema/manuale.h"

#include <string>
#include <string_view>

/// What every drumo command receives besides its own words.
struct Avvio {
  /// The program's own absolute path between double quotes, ready to paste
  /// into a shell line: the guidance messages tell agents to run it.
  std::string eseguibile;
};

/// The usage line for an unknown or missing command word, built from the
/// command table.
std::string lineaUso();

/// drumo's manual page, from the same command table as the usage line.
Manuale::Pagina manualeDrumo(std::string_view versione);

/// Prints the object as one compact JSON line; nothing when it cannot be
/// serialised.
void scrivi(const Json& oggetto);

/// Everything on standard input up to its end (what was read before an
/// error, if one comes).
std::string leggiIngressoStandard();

/// The program's own absolute path, from the operating system's own record of
/// it: argument 0 is the bare word "drumo" when an agent starts us through
/// the search path, so it only stands in (made absolute, links resolved)
/// when the system gives no answer.
std::string percorsoEseguibile(const char* argomentoZero);

/// Runs one command and returns the exit status.
int principale(int argc, char** argv);
