// A program's command table: word, handler and usage in one row, so that
// the dispatch and the usage line are built from the same table and cannot
// drift apart.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace Comandi {

/// One command of a program whose handlers all receive the same `Opzioni`
/// (what the program learnt of itself at start-up) and the words after the
/// command word.
template <class Opzioni>
struct Comando {
  /// How the command appears in the usage line.
  enum class Uso {
    mostrato,     // "programma parola argomenti"
    predefinito,  // "programma [parola argomenti]": it also runs when no word is given
    nascosto,     // not shown: other programs call it, people do not
  };
  std::string_view parola;
  /// What follows the word in the usage line ("[CARTELLA]"); may be empty.
  std::string_view argomenti;
  Uso uso;
  /// `argv` holds the `argc` words after the command word.
  int (*esegui)(const Opzioni& opzioni, int argc, char** argv);
  /// What it does, for the manual page: one sentence or a few.
  std::string_view spiegazione = {};
};

/// The command of `tabella` named `parola`; nothing when none is.
template <class Opzioni>
const Comando<Opzioni>* di(std::span<const Comando<Opzioni>> tabella, std::string_view parola) {
  for (const auto& c : tabella)
    if (c.parola == parola) return &c;
  return nullptr;
}

/// The command that runs when no word is given; nothing when none does.
template <class Opzioni>
const Comando<Opzioni>* predefinito(std::span<const Comando<Opzioni>> tabella) {
  for (const auto& c : tabella)
    if (c.uso == Comando<Opzioni>::Uso::predefinito) return &c;
  return nullptr;
}

/// "Uso: " and the shown commands in the table's order, each preceded by the
/// program's name and separated by "  |  ".
template <class Opzioni>
std::string lineaUso(std::string_view programma, std::span<const Comando<Opzioni>> tabella) {
  std::string r = "Uso: ";
  bool primo = true;
  for (const auto& c : tabella) {
    if (c.uso == Comando<Opzioni>::Uso::nascosto) continue;
    if (!primo) r += "  |  ";
    primo = false;
    const bool predefinito = c.uso == Comando<Opzioni>::Uso::predefinito;
    r += programma;
    r += predefinito ? " [" : " ";
    r += c.parola;
    if (!c.argomenti.empty()) {
      r += ' ';
      r += c.argomenti;
    }
    if (predefinito) r += ']';
  }
  return r;
}

}  // namespace Comandi
