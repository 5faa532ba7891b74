// The widget's entry as a status bar shows it: one short text, a tooltip and
// a class a bar's style sheet can colour by.
#pragma once

#include "core/json.h"
#include "widget/contenuto.h"

#include <string>

/// One line for a status bar, from the same entry the widget draws.
struct LineaBarra {
  /// "Drumo " and the headline in its short form: "Drumo 2 · 1" (at work,
  /// waiting), "Drumo spento", "Drumo nessuna guardia".
  std::string testo;
  /// One line per project, "negozio: 2 al lavoro · 1 in coda"; the full
  /// headline when there is no project to list.
  std::string suggerimento;
  /// The entry's colour name: "green", "yellow", "red" or "secondary".
  std::string classe;
  bool operator==(const LineaBarra&) const = default;
};

LineaBarra lineaBarra(const Voce& voce);

/// {"class", "text", "tooltip"}: what waybar's return-type json reads.
Json codifica(const LineaBarra& linea);
