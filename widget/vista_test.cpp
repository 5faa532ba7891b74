#include "widget/vista.h"

#include "widget/kit/disegno.h"
#include "widget/kit/tavolozza.h"
#include "widget/kit/terminale.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace Kit;

Riga riga(const std::string& nome, const std::string& testo, Colore colore) {
  return Riga{"id-" + nome, nome, testo, colore};
}

Voce campione() { return voceEsempio(0); }

Voce spenta() { return voceSpenta(0); }

Voce cinque() {
  Voce v{0, Colore::red(), "5 al lavoro \u00b7 0 in attesa", {}, true, "5 \u00b7 0"};
  for (std::string n : {"alfa", "beta", "gamma", "delta", "epsilon"})
    v.righe.push_back(riga(n, "1 al lavoro", n == "beta" ? Colore::red() : Colore::green()));
  return v;
}

constexpr auto piccolo = WidgetFamily::systemSmall;
constexpr auto medio = WidgetFamily::systemMedium;

// The stack that holds the widget's content, under its three modifiers.
const VStack& pila(const Nodo& radice) {
  const auto* url = radice.come<WidgetURL>();
  EXPECT_TRUE(url);
  EXPECT_EQ(url->url, "drumo-app://apri");
  const auto* sfondo = url->contenuto->come<ContainerBackground>();
  EXPECT_TRUE(sfondo);
  EXPECT_EQ(sfondo->colore, Colore::sRGB(0.05, 0.09, 0.08, 1));
  const auto* cornice = sfondo->contenuto->come<Frame>();
  EXPECT_TRUE(cornice);
  EXPECT_EQ(cornice->larghezzaMax, infinity);
  EXPECT_EQ(cornice->altezzaMax, infinity);
  EXPECT_EQ(cornice->allineamento, Allineamento::topLeading());
  const auto* p = cornice->contenuto->come<VStack>();
  EXPECT_TRUE(p);
  return *p;
}

TEST(DrumoWidget, Dichiarazione) {
  auto c = DrumoWidget{}.body();
  EXPECT_EQ(c.kind, "drumo");
  EXPECT_EQ(c.configurationDisplayName, "Drumo");
  EXPECT_EQ(c.description, "Gli agenti al lavoro e chi aspetta, progetto per progetto.");
  EXPECT_EQ(c.supportedFamilies, (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium}));
  // The content is the entry's view for the family it is shown in.
  for (auto famiglia : c.supportedFamilies) {
    Nodo n = c.content(campione(), Ambiente{famiglia});
    EXPECT_EQ(pannello(n, dimensioni(famiglia)), pannello(Vista{campione(), famiglia}.body(), dimensioni(famiglia)));
  }
  // The gallery's preview is the sample, whatever the registry says.
  Estensione e = estensione(c);
  EXPECT_EQ(pannello(e.anteprima(WidgetFamily::systemMedium), dimensioni(WidgetFamily::systemMedium)),
            pannello(Vista{campione(), WidgetFamily::systemMedium}.body(), dimensioni(WidgetFamily::systemMedium)));
}

TEST(Vista, AlberoPerOgniFamiglia) {
  struct Caso {
    const char* nome;
    Voce voce;
    WidgetFamily famiglia;
    std::string simbolo;
    Colore coloreSimbolo;
    double puntiTitolo;
    std::vector<std::string> nomi;
  };
  const std::vector<Caso> casi = {
      // The off entry: outlined tree in the secondary colour, no lines.
      {"spenta piccola", spenta(), piccolo, "tree", Colore::secondary(), 13, {}},
      {"spenta media", spenta(), medio, "tree", Colore::secondary(), 14, {}},
      // Five projects: the first four in the medium size, two in the small.
      {"cinque medie", cinque(), medio, "tree.fill", Colore::red(), 14, {"alfa", "beta", "gamma", "delta"}},
      {"cinque piccole", cinque(), piccolo, "tree.fill", Colore::red(), 13, {"alfa", "beta"}},
      // The gallery's sample: filled green tree, one line.
      {"campione medio", campione(), medio, "tree.fill", Colore::green(), 14, {"negozio"}},
      {"campione piccolo", campione(), piccolo, "tree.fill", Colore::green(), 13, {"negozio"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Nodo radice = Vista{c.voce, c.famiglia}.body();
    const VStack& p = pila(radice);
    EXPECT_EQ(p.allineamento, Orizzontale::leading);
    EXPECT_EQ(p.spaziatura, 6);
    ASSERT_EQ(p.figli.size(), 3 + c.nomi.size());
    EXPECT_TRUE(p.figli.back().come<Spacer>());

    const auto* testata = p.figli[0].come<HStack>();
    ASSERT_TRUE(testata);
    EXPECT_EQ(testata->allineamento, Verticale::center);
    EXPECT_EQ(testata->spaziatura, 6);
    ASSERT_EQ(testata->figli.size(), 2u);
    const auto* simbolo = testata->figli[0].come<Image>();
    ASSERT_TRUE(simbolo);
    EXPECT_EQ(simbolo->systemName, c.simbolo);
    EXPECT_EQ(simbolo->font, Font::system(15, Peso::semibold));
    EXPECT_EQ(simbolo->stile, Stile::di(c.coloreSimbolo));
    const auto* marchio = testata->figli[1].come<Text>();
    ASSERT_TRUE(marchio);
    EXPECT_EQ(marchio->testo, "Drumo");
    EXPECT_EQ(marchio->font, Font::system(13, Peso::semibold));

    const auto* titolo = p.figli[1].come<Text>();
    ASSERT_TRUE(titolo);
    EXPECT_EQ(titolo->testo, c.voce.titolo);
    EXPECT_EQ(titolo->font, Font::system(c.puntiTitolo, Peso::medium));
    EXPECT_EQ(titolo->righeMax, 2);

    bool conTesto = c.famiglia != piccolo;
    for (size_t i = 0; i < c.nomi.size(); ++i) {
      SCOPED_TRACE(c.nomi[i]);
      const Nodo& n = p.figli[2 + i];
      const Riga& r = c.voce.righe[i];
      EXPECT_EQ(n.id, r.id);
      const auto* linea = n.come<HStack>();
      ASSERT_TRUE(linea);
      EXPECT_EQ(linea->allineamento, Verticale::firstTextBaseline);
      EXPECT_EQ(linea->spaziatura, 6);
      ASSERT_EQ(linea->figli.size(), conTesto ? 3u : 2u);
      const auto* punto = linea->figli[0].come<Frame>();
      ASSERT_TRUE(punto);
      EXPECT_EQ(punto->larghezza, 6);
      EXPECT_EQ(punto->altezza, 6);
      ASSERT_TRUE(punto->contenuto->come<Circle>());
      EXPECT_EQ(punto->contenuto->come<Circle>()->riempimento, Stile::di(r.colore));
      const auto* nome = linea->figli[1].come<Text>();
      ASSERT_TRUE(nome);
      EXPECT_EQ(nome->testo, c.nomi[i]);
      EXPECT_EQ(nome->font, Font::system(11.5, Peso::semibold));
      EXPECT_EQ(nome->righeMax, 1);
      if (conTesto) {
        const auto* testo = linea->figli[2].come<Text>();
        ASSERT_TRUE(testo);
        EXPECT_EQ(testo->testo, r.testo);
        EXPECT_EQ(testo->font, Font::system(11.5, Peso::regular));
        EXPECT_EQ(testo->stile, Stile::secondary());
        EXPECT_EQ(testo->righeMax, 1);
      }
    }
  }
}

// The PNG decoded, for reading its pixels.
struct Immagine {
  cairo_surface_t* s = nullptr;
  explicit Immagine(const std::string& dati) {
    struct Lettore {
      const std::string& d;
      size_t pos = 0;
    } lettore{dati};
    s = cairo_image_surface_create_from_png_stream(
        [](void* chiusura, unsigned char* dove, unsigned int quanti) {
          auto* l = static_cast<Lettore*>(chiusura);
          if (l->pos + quanti > l->d.size()) return CAIRO_STATUS_READ_ERROR;
          std::copy_n(l->d.data() + l->pos, quanti, dove);
          l->pos += quanti;
          return CAIRO_STATUS_SUCCESS;
        },
        &lettore);
  }
  ~Immagine() { cairo_surface_destroy(s); }
  int larghezza() const { return cairo_image_surface_get_width(s); }
  int altezza() const { return cairo_image_surface_get_height(s); }
  // Red, green and blue of a pixel, 0 to 255 (the widget is opaque, so
  // the premultiplied values are the colour).
  std::array<int, 3> pixel(double x, double y) const {
    cairo_surface_flush(s);
    const unsigned char* riga = cairo_image_surface_get_data(s) + int(y) * cairo_image_surface_get_stride(s);
    uint32_t p = reinterpret_cast<const uint32_t*>(riga)[int(x)];
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
  }
};

std::array<int, 3> byte(const Rgba& c) {
  return {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
}

void vicino(std::array<int, 3> visto, std::array<int, 3> atteso) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(visto[i], atteso[i], 2) << "component " << i;
}

const std::array<int, 3> sfondo = {13, 23, 20};  // sRGB 0.05, 0.09, 0.08

TEST(Vista, PngAlDoppioDellaFamigliaConSfondoEPuntoDellEsempio) {
  for (auto famiglia : {piccolo, medio}) {
    SCOPED_TRACE(nomeFamiglia(famiglia));
    Nodo vista = Vista{campione(), famiglia}.body();
    Dimensioni misura = dimensioni(famiglia);
    Immagine img(png(vista, misura));
    ASSERT_EQ(cairo_surface_status(img.s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(img.larghezza(), int(misura.larghezza * 2));
    EXPECT_EQ(img.altezza(), int(misura.altezza * 2));
    vicino(img.pixel(0, 0), sfondo);
    vicino(img.pixel(img.larghezza() - 1, img.altezza() - 1), sfondo);

    MetricaPango metrica;
    Disposto d = disponi(vista, misura, metrica);
    auto punti = trova<Circle>(d);
    ASSERT_EQ(punti.size(), 1u);
    const Rettangolo& r = punti[0]->r;
    EXPECT_EQ(r.larghezza, 6);
    EXPECT_GT(r.x, marginiContenuto - 1);
    vicino(img.pixel(r.centroX() * 2, r.centroY() * 2), byte(rgba(Colore::yellow())));
    // Just outside the dot there is background again.
    vicino(img.pixel((r.x + r.larghezza + 1.5) * 2, r.centroY() * 2), sfondo);

    // The filled tree is green in the middle of its crown.
    auto alberi = trova<Image>(d);
    ASSERT_EQ(alberi.size(), 1u);
    const Rettangolo& a = alberi[0]->r;
    vicino(img.pixel(a.centroX() * 2, (a.y + a.altezza * 0.4) * 2), byte(rgba(Colore::green())));
  }
}

TEST(Vista, LAlberoDellaVoceSpentaEVuoto) {
  Nodo vista = Vista{spenta(), medio}.body();
  Immagine img(png(vista, dimensioni(medio)));
  MetricaPango metrica;
  Disposto d = disponi(vista, dimensioni(medio), metrica);
  const Rettangolo& a = trova<Image>(d).at(0)->r;
  vicino(img.pixel(a.centroX() * 2, (a.y + a.altezza * 0.4) * 2), sfondo);
  EXPECT_TRUE(trova<Circle>(d).empty());
}

TEST(Vista, SvgAllaMisuraDellaFamigliaEUnCollegamentoAllApplicazione) {
  std::string s = svg(Vista{campione(), medio}.body(), dimensioni(medio));
  EXPECT_EQ(s.rfind("<?xml", 0), 0u);
  EXPECT_NE(s.find("width=\"364"), std::string::npos);
  EXPECT_NE(s.find("height=\"170"), std::string::npos);
  size_t a = s.find("<a ");
  ASSERT_NE(a, std::string::npos);
  EXPECT_NE(s.find("xlink:href=\"drumo-app://apri\"", a), std::string::npos);
  EXPECT_GT(a, s.find("<svg"));
  EXPECT_LT(s.rfind("</a>"), s.rfind("</svg>"));
  EXPECT_LT(a, s.find("<path"));  // the drawing is inside the link
}

// The panel as a person reads it: escapes (colour and hyperlink) removed.
std::vector<std::string> righeVisibili(const std::string& pannello) {
  std::string testo = std::regex_replace(pannello, std::regex("\x1b\\]8;;[^\x1b]*\x1b\\\\"), "");
  testo = std::regex_replace(testo, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
  std::vector<std::string> righe;
  size_t da = 0;
  for (size_t a; (a = testo.find('\n', da)) != std::string::npos; da = a + 1) righe.push_back(testo.substr(da, a - da));
  return righe;
}

std::string largo(std::string s, size_t celle) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return s + std::string(celle > n ? celle - n : 0, ' ');
}

TEST(Vista, LEsempioNelTerminale) {
  struct Caso {
    WidgetFamily famiglia;
    size_t colonne;
    std::vector<std::string> righe;
  };
  const std::vector<Caso> casi = {
      // Small: the headline wraps onto a second line, the line shows no summary.
      {piccolo, 21, {"", "  \u2663 Drumo", "  2 al lavoro \u00b7 1", "  in attesa", "  \u25cf negozio"}},
      {medio, 45, {"", "  \u2663 Drumo", "  2 al lavoro \u00b7 1 in attesa", "  \u25cf negozio 2 al lavoro \u00b7 1 in coda"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(nomeFamiglia(c.famiglia));
    std::string p = pannello(Vista{campione(), c.famiglia}.body(), dimensioni(c.famiglia));
    std::vector<std::string> attese;
    for (const auto& r : c.righe) attese.push_back(largo(r, c.colonne));
    while (attese.size() < 10) attese.push_back(std::string(c.colonne, ' '));
    EXPECT_EQ(righeVisibili(p), attese);
    // The dot in yellow, the tree in green, on the widget's background.
    EXPECT_NE(p.find("38;2;255;214;10;48;2;13;23;20m\u25cf"), std::string::npos);
    EXPECT_NE(p.find("38;2;48;209;88;48;2;13;23;20m\u2663"), std::string::npos);
  }
}

TEST(Vista, UnNomeLungoSiTagliaConIPuntiniNelTerminale) {
  std::string lungo = "un-progetto-dal-nome-davvero-molto-lungo-che-non-entra";
  Voce v = campione();
  v.righe = {riga(lungo, "1 al lavoro", Colore::green())};
  auto piccole = righeVisibili(pannello(Vista{v, piccolo}.body(), dimensioni(piccolo)));
  EXPECT_EQ(piccole.at(4), "  \u25cf " + lungo.substr(0, 14) + "\u2026  ");
  auto medie = righeVisibili(pannello(Vista{v, medio}.body(), dimensioni(medio)));
  // The name and the short summary share the line; the name gives way.
  EXPECT_EQ(medie.at(3), largo("  \u25cf " + lungo.substr(0, 26) + "\u2026 1 al lavoro", 45));
}

}  // namespace
