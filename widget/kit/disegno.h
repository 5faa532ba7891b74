// Drawing a view with cairo, its text laid out by pango: a PNG at twice the
// widget's size in points, an SVG at its size.
#pragma once

#include "widget/kit/disposizione.h"
#include "widget/kit/principale.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <string>

namespace Kit {

/// Measures with pango in points. The system font is the machine's
/// sans-serif face; hinting is off, so that a text measures the same at
/// every scale the renderers draw at.
class MetricaPango : public Metrica {
public:
  MetricaPango();
  ~MetricaPango() override;
  MetricaPango(const MetricaPango&) = delete;
  MetricaPango& operator=(const MetricaPango&) = delete;

  MisuraTesto testo(const Text& testo, double larghezza) const override;
  Dimensioni simbolo(const Image& simbolo) const override;

  /// The pango layout of a text within `larghezza`; the caller releases it
  /// with g_object_unref.
  PangoLayout* impagina(const Text& testo, double larghezza) const;

private:
  PangoContext* contesto_;
};

/// Paints a laid-out view on a context whose unit is one point.
void dipingi(cairo_t* cr, const Disposto& disposto, const MetricaPango& metrica);

/// The PNG image of the view, at `scala` pixels per point.
std::string png(const Nodo& vista, Dimensioni widget, double scala = 2);

/// The SVG document of the view at its size in points, wrapped in a link to
/// its widget URL when it has one.
std::string svg(const Nodo& vista, Dimensioni widget);

/// The host's drawing: `png` at twice the size, and `svg`.
extern const Disegnatore disegnatoreCairo;

}  // namespace Kit
