// The widget main function: it runs an extension in our own host, drawing
// into a PNG or SVG file or as a panel in the terminal.
#pragma once

#include "widget/kit/famiglia.h"
#include "widget/kit/ospite.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Kit {

/// What the host needs of a widget, its entries already turned into views
/// for the family it is shown in.
struct Estensione {
  std::vector<WidgetFamily> famiglie;
  /// The gallery's preview.
  std::function<Nodo(WidgetFamily)> anteprima;
  /// The timeline, asked anew at every reload.
  std::function<Programma(WidgetFamily)> timeline;
};

/// How a view becomes an image file. Drawing needs cairo and pango, which
/// cost more to load than the rest of the widget takes to run: only the
/// program that draws links them and hands the host its functions.
struct Disegnatore {
  std::string (*png)(const Nodo& vista, Dimensioni widget);
  std::string (*svg)(const Nodo& vista, Dimensioni widget);
};

struct OpzioniOspite {
  enum class Uscita { png, svg, terminale };
  WidgetFamily famiglia = WidgetFamily::systemSmall;
  Uscita uscita = Uscita::terminale;
  std::string file;        // for png and svg
  bool unaVolta = false;   // draw the current entry once and return
  bool anteprima = false;  // draw the gallery's preview once and return
  /// For png and svg; without it those outputs are refused.
  const Disegnatore* disegnatore = nullptr;
};

/// Runs the extension until the clock stops it; the panel goes to `out`,
/// complaints to `err`. Returns the exit status: 0, or 1 when the family is
/// not supported, an image is asked for with nothing to draw it, or a file
/// cannot be written.
int eseguiWidget(const Estensione& estensione, const OpzioniOspite& opzioni, Orologio& orologio,
                 std::ostream& out, std::ostream& err);

}  // namespace Kit
