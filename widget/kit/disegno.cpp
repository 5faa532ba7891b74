#include "widget/kit/disegno.h"

#include "widget/kit/simboli.h"
#include "widget/kit/tavolozza.h"

#include <algorithm>
#include <cairo-svg.h>
#include <cmath>

namespace Kit {

namespace {

PangoWeight pesoPango(Peso peso) {
  switch (peso) {
    case Peso::regular: return PANGO_WEIGHT_NORMAL;
    case Peso::medium: return PANGO_WEIGHT_MEDIUM;
    case Peso::semibold: return PANGO_WEIGHT_SEMIBOLD;
  }
  return PANGO_WEIGHT_NORMAL;
}

void colore(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

cairo_status_t accoda(void* destinazione, const unsigned char* dati, unsigned int quanti) {
  static_cast<std::string*>(destinazione)->append(reinterpret_cast<const char*>(dati), quanti);
  return CAIRO_STATUS_SUCCESS;
}

std::string attributo(const std::string& testo) {
  std::string fuori;
  for (char c : testo) {
    switch (c) {
      case '&': fuori += "&amp;"; break;
      case '<': fuori += "&lt;"; break;
      case '>': fuori += "&gt;"; break;
      case '"': fuori += "&quot;"; break;
      case '\'': fuori += "&apos;"; break;
      default: fuori += c;
    }
  }
  return fuori;
}

// The width a layout takes. A cut layout reports the whole width it was given
// as its own, its ellipsis stretched to fill the line: there the ink's right
// edge tells where the text ends.
double larghezzaOccupata(PangoLayout* layout) {
  PangoRectangle inchiostro, logico;
  pango_layout_get_extents(layout, &inchiostro, &logico);
  int fine = logico.x + logico.width;
  if (pango_layout_is_ellipsized(layout)) fine = std::min(fine, inchiostro.x + inchiostro.width);
  return double(fine) / PANGO_SCALE;
}

// The tree in a unit square, y downwards: a crown of three round lobes over
// a trunk. `rientro` shrinks every part by that much, so that the shrunk
// shape cut out of the full one leaves an outline of even thickness.
void albero(cairo_t* cr, double rientro) {
  struct Lobo {
    double x, y, r;
  };
  const Lobo lobi[] = {{0.5, 0.34, 0.29}, {0.29, 0.53, 0.21}, {0.71, 0.53, 0.21}};
  for (const Lobo& l : lobi) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, l.x, l.y, l.r - rientro, 0, 2 * M_PI);
  }
  // The trunk rises into the crown; shrunk, it stops short of the ground so
  // the outline closes at its foot.
  double meta = 0.075 - rientro;
  if (meta > 0) cairo_rectangle(cr, 0.5 - meta, 0.6, 2 * meta, 0.4 - rientro);
}

void quadratino(cairo_t* cr) {
  cairo_rectangle(cr, 0.15, 0.15, 0.7, 0.7);
  cairo_set_line_width(cr, 0.08);
  cairo_stroke(cr);
}

// Paints the symbol into `riquadro` with the context's current source. An
// unknown name paints a small outlined square, as a missing glyph does.
void disegnaSimbolo(cairo_t* cr, const std::string& nome, const Rettangolo& riquadro) {
  cairo_save(cr);
  cairo_translate(cr, riquadro.x, riquadro.y);
  cairo_scale(cr, riquadro.larghezza, riquadro.altezza);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  if (nome == "tree.fill") {
    albero(cr, 0);
    cairo_fill(cr);
  } else if (nome == "tree") {
    // Drawn in a group: the full tree, then its shrunk copy cleared, so that
    // only the outline reaches the widget, whatever lies beneath.
    cairo_push_group(cr);
    albero(cr, 0);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    albero(cr, 0.085);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
  } else {
    quadratino(cr);
  }
  cairo_restore(cr);
}

}  // namespace

MetricaPango::MetricaPango() : contesto_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
  cairo_font_options_t* opzioni = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opzioni, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opzioni, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(contesto_, opzioni);
  cairo_font_options_destroy(opzioni);
  pango_context_set_round_glyph_positions(contesto_, FALSE);
}

MetricaPango::~MetricaPango() { g_object_unref(contesto_); }

PangoLayout* MetricaPango::impagina(const Text& testo, double larghezza) const {
  PangoLayout* layout = pango_layout_new(contesto_);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "sans-serif");
  pango_font_description_set_weight(font, pesoPango(testo.font.peso));
  pango_font_description_set_absolute_size(font, testo.font.punti * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, testo.testo.c_str(), int(testo.testo.size()));
  if (std::isfinite(larghezza)) {
    pango_layout_set_width(layout, int(std::floor(std::max(0.0, larghezza) * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (testo.righeMax) {
    // A negative height counts lines: pango keeps that many and ends the
    // last one with an ellipsis when the text goes on.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, -std::max(1, *testo.righeMax));
  }
  return layout;
}

MisuraTesto MetricaPango::testo(const Text& testo, double larghezza) const {
  PangoLayout* layout = impagina(testo, larghezza);
  PangoRectangle logico;
  pango_layout_get_extents(layout, nullptr, &logico);
  MisuraTesto m{larghezzaOccupata(layout), double(logico.height) / PANGO_SCALE,
                double(pango_layout_get_baseline(layout)) / PANGO_SCALE};
  g_object_unref(layout);
  return m;
}

Dimensioni MetricaPango::simbolo(const Image& simbolo) const {
  return dimensioniSimbolo(simbolo.systemName, simbolo.font.punti);
}

void dipingi(cairo_t* cr, const Disposto& d, const MetricaPango& metrica) {
  const Nodo& n = *d.nodo;
  const Rettangolo& r = d.r;
  if (const auto* sfondo = n.come<ContainerBackground>()) {
    colore(cr, rgba(sfondo->colore));
    cairo_rectangle(cr, r.x, r.y, r.larghezza, r.altezza);
    cairo_fill(cr);
  } else if (const auto* testo = n.come<Text>()) {
    PangoLayout* layout = metrica.impagina(*testo, d.offerta);
    colore(cr, rgba(testo->stile));
    cairo_move_to(cr, r.x, r.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  } else if (const auto* simbolo = n.come<Image>()) {
    colore(cr, rgba(simbolo->stile));
    disegnaSimbolo(cr, simbolo->systemName, r);
  } else if (const auto* cerchio = n.come<Circle>()) {
    colore(cr, rgba(cerchio->riempimento));
    cairo_new_path(cr);
    cairo_arc(cr, r.centroX(), r.centroY(), std::min(r.larghezza, r.altezza) / 2, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  for (const auto& f : d.figli) dipingi(cr, f, metrica);
}

std::string png(const Nodo& vista, Dimensioni widget, double scala) {
  MetricaPango metrica;
  Disposto d = disponi(vista, widget, metrica);
  cairo_surface_t* superficie = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, int(std::ceil(widget.larghezza * scala)), int(std::ceil(widget.altezza * scala)));
  cairo_t* cr = cairo_create(superficie);
  cairo_scale(cr, scala, scala);
  dipingi(cr, d, metrica);
  cairo_destroy(cr);
  std::string dati;
  if (cairo_surface_write_to_png_stream(superficie, accoda, &dati) != CAIRO_STATUS_SUCCESS) dati.clear();
  cairo_surface_destroy(superficie);
  return dati;
}

std::string svg(const Nodo& vista, Dimensioni widget) {
  MetricaPango metrica;
  Disposto d = disponi(vista, widget, metrica);
  std::string dati;
  cairo_surface_t* superficie =
      cairo_svg_surface_create_for_stream(accoda, &dati, widget.larghezza, widget.altezza);
  cairo_t* cr = cairo_create(superficie);
  dipingi(cr, d, metrica);
  cairo_destroy(cr);
  cairo_surface_finish(superficie);
  bool buono = cairo_surface_status(superficie) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(superficie);
  if (!buono) return "";
  // cairo's SVG surface keeps no links: the whole drawing goes inside one,
  // as a click anywhere on the widget opens its address.
  auto indirizzi = cerca<WidgetURL>(vista);
  const WidgetURL* url = indirizzi.empty() ? nullptr : indirizzi.front();
  size_t apertura = dati.find("<svg");
  size_t dopo = apertura == std::string::npos ? std::string::npos : dati.find('>', apertura);
  size_t chiusura = dati.rfind("</svg>");
  if (!url || dopo == std::string::npos || chiusura == std::string::npos || chiusura < dopo) return dati;
  std::string a = attributo(url->url);
  dati.insert(chiusura, "</a>\n");
  dati.insert(dopo + 1, "\n<a xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"" + a + "\" href=\"" + a +
                            "\">");
  return dati;
}

const Disegnatore disegnatoreCairo = {
    [](const Nodo& vista, Dimensioni widget) { return png(vista, widget); },
    [](const Nodo& vista, Dimensioni widget) { return svg(vista, widget); },
};

}  // namespace Kit
