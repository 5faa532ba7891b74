// The DrumoWidget program: its command line, and what each choice prints.
#pragma once

#include "core/sistema/manuale.h"
#include "widget/kit/famiglia.h"
#include "widget/kit/principale.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the command line asks for.
struct Opzioni {
  enum class Uscita {
    voce,       // the entry as one JSON line
    png,        // the widget drawn into a PNG file
    svg,        // the widget drawn into an SVG file
    terminale,  // the widget as a panel in the terminal
    barra,      // one JSON line for a status bar
  };
  /// Nothing when the command line chose no output: see `uscitaPer`.
  std::optional<Uscita> uscita;
  std::string file;  // for png and svg
  Kit::WidgetFamily famiglia = Kit::WidgetFamily::systemSmall;
  /// Draw the current entry once and stop, instead of following the timeline.
  bool unaVolta = false;
  /// The gallery's sample entry instead of the registry's.
  bool anteprima = false;
  /// With `barra`: a new line this often, in seconds, and whenever the
  /// registry changes, until stopped. Nothing: one line and out.
  std::optional<double> ogni;
  /// The registry file given with --registro.
  std::optional<std::string> registro;
  /// --help: what the program does and how, on standard output.
  bool aiuto = false;
};

/// The options after the program's name; nothing for an unknown option, a
/// missing or unknown value, a second output, or --ogni without --barra.
std::optional<Opzioni> analizzaOpzioni(const std::vector<std::string>& argomenti);

/// The output chosen, or by default the terminal panel when standard output
/// is a terminal and the JSON entry otherwise.
Opzioni::Uscita uscitaPer(const Opzioni& opzioni, bool terminale);

/// "Uso: DrumoWidget ...", from the table of options.
std::string lineaUsoWidget();

/// The usage line, then one line per option and where the registry is read.
std::string aiutoWidget();

/// DrumoWidget's manual page, from the same table of options as the usage
/// line and --help.
Manuale::Pagina manualeWidget(std::string_view versione);

/// The registry the host shows: the one given with --registro; else, when
/// DRUMO_HOME is set (`drumoHome` not null), the registry in that data
/// folder, as DrumoApp writes it; else nothing, and the widget reads its own
/// fixed place under the real home. Outside the desktop platform's sandbox
/// nothing keeps the widget from the data folder the application uses.
std::optional<std::string> registroDelProgramma(const std::optional<std::string>& scelto, const char* drumoHome);

/// Runs the program and returns the exit status. Without a `disegnatore`,
/// a PNG or SVG output hands the whole command line over to the program
/// that draws.
int programma(int argc, char** argv, const Kit::Disegnatore* disegnatore);
