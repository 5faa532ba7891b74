// A program's manual page, written in the roff that man reads, from what the
// program itself knows: its usage line and its command or option table give
// the synopsis and the entries, so the page cannot drift from the program.
#pragma once

#include "core/sistema/comandi.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Manuale {

/// One entry of a list: a command or an option as the usage line shows it,
/// and what it does.
struct Voce {
  std::string termine;
  std::string spiegazione;
};

/// A titled list of entries, or a titled text when it has no entries.
struct Sezione {
  std::string titolo;
  std::string testo;  // paragraphs separated by blank lines
  std::vector<Voce> voci;
};

struct Pagina {
  std::string programma;  // "drumo"
  std::string versione;   // "0.1"
  std::string riassunto;  // the line after the name in NOME
  /// The forms of the command line, one a line, each starting with the
  /// program's name: the usage line's forms, as printed.
  std::vector<std::string> sintesi;
  std::string descrizione;
  std::vector<Sezione> sezioni;
};

/// The forms of a usage line "Uso: a  |  b": "a" and "b".
std::vector<std::string> formeDelUso(std::string_view lineaUso);

/// A section of the table's shown commands, each named as the usage line
/// names it ("programma parola argomenti"), with what it does.
template <class Opzioni>
Sezione sezioneComandi(std::string_view programma, std::span<const Comandi::Comando<Opzioni>> tabella) {
  Sezione s{"Comandi", "", {}};
  for (const auto& c : tabella) {
    if (c.uso == Comandi::Comando<Opzioni>::Uso::nascosto) continue;
    std::string termine = std::string(programma) + " " + std::string(c.parola);
    if (!c.argomenti.empty()) termine += " " + std::string(c.argomenti);
    s.voci.push_back({std::move(termine), std::string(c.spiegazione)});
  }
  return s;
}

/// The page in roff, section 1: NOME, SINTESI, DESCRIZIONE, then the
/// sections in order. Every text is escaped: a backslash, a dash or a
/// leading dot or quote prints as itself.
std::string roff(const Pagina& pagina);

}  // namespace Manuale
