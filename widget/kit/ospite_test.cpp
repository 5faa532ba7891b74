#include "widget/kit/ospite.h"

#include "tests/supporto/supporto.h"
#include "widget/kit/disegno.h"
#include "widget/kit/orologio.h"
#include "widget/kit/principale.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace {

using namespace Kit;
using R = Orologio::Risveglio;

// A clock that jumps to every moment it is asked to wait for, and answers
// from a script; past the script's end it says stop.
struct OrologioFinto : Orologio {
  double t = 1000;
  std::vector<R> copione;
  std::vector<double> attese;
  double adesso() override { return t; }
  R attendi(double quando) override {
    attese.push_back(quando);
    R r = attese.size() <= copione.size() ? copione[attese.size() - 1] : R::basta;
    if (r == R::ora) t = std::max(t, quando);
    if (r == R::prima) t += 42;
    return r;
  }
};

// A widget that shows the moment of each request as its text.
struct Prova {
  OrologioFinto orologio;
  std::vector<double> richieste;
  double ricaricaDopo = 300;
  Estensione estensione{
      {WidgetFamily::systemSmall, WidgetFamily::systemMedium},
      [](WidgetFamily) { return Nodo(Text{.testo = "anteprima"}); },
      [this](WidgetFamily) {
        richieste.push_back(orologio.t);
        return Programma{{Scena{orologio.t, Text{.testo = std::to_string(int(orologio.t))}}},
                         orologio.t + ricaricaDopo};
      },
  };
  std::ostringstream out, err;
  int esegui(OpzioniOspite o = {}) { return eseguiWidget(estensione, o, orologio, out, err); }
};

TEST(Ospite, RidisegnaAllaDataDelRicarico) {
  Prova p;
  p.orologio.copione = {R::ora, R::ora};
  EXPECT_EQ(p.esegui(), 0);
  EXPECT_EQ(p.richieste, (std::vector<double>{1000, 1300, 1600}));
  EXPECT_EQ(p.orologio.attese, (std::vector<double>{1300, 1600, 1900}));
  std::string s = p.out.str();
  EXPECT_NE(s.find("1000"), std::string::npos);
  EXPECT_NE(s.find("1600"), std::string::npos);
  // Each redraw first goes back up over the panel before it: 10 rows.
  size_t su = 0;
  for (size_t i = 0; (i = s.find("\x1b[10F", i)) != std::string::npos; ++i) ++su;
  EXPECT_EQ(su, 2u);
}

TEST(Ospite, Richieste) {
  struct Caso {
    const char* nome;
    OpzioniOspite opzioni;
    std::vector<R> copione;
    double ricaricaDopo;
    std::vector<double> richieste, attese;
  };
  OpzioniOspite unaVolta;
  unaVolta.unaVolta = true;
  OpzioniOspite anteprima;
  anteprima.anteprima = true;
  const std::vector<Caso> casi = {
      // Once: one request, no waiting.
      {"una volta", unaVolta, {R::ora}, 300, {1000}, {}},
      // The gallery's preview asks no timeline at all.
      {"anteprima", anteprima, {R::ora}, 300, {}, {}},
      // A reason to reload sooner: asked again at once, not at +300.
      {"prima", {}, {R::prima}, 300, {1000, 1042}, {1300, 1342}},
      // A reload date already past would spin: the host waits a little.
      {"ricarica passata", {}, {}, -10, {1000}, {1000 + intervalloMinimo}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Prova p;
    p.orologio.copione = c.copione;
    p.ricaricaDopo = c.ricaricaDopo;
    EXPECT_EQ(p.esegui(c.opzioni), 0);
    EXPECT_EQ(p.richieste, c.richieste);
    EXPECT_EQ(p.orologio.attese, c.attese);
    EXPECT_NE(p.out.str().find(c.opzioni.anteprima ? "anteprima" : "1000"), std::string::npos);
  }
}

TEST(Ospite, MostraUnaVoceSuccessivaAllaSuaData) {
  OrologioFinto o;
  o.copione = {R::ora};
  std::vector<std::string> visti;
  ospita([&] { return Programma{{Scena{900, Text{.testo = "vecchia"}}, Scena{1000, Text{.testo = "ora"}},
                                 Scena{1100, Text{.testo = "dopo"}}},
                                1300}; },
         [&](const Nodo& n) { visti.push_back(n.come<Text>()->testo); }, o, false);
  // The entry that is already past is skipped; the later one waits its turn.
  EXPECT_EQ(visti, (std::vector<std::string>{"ora", "dopo"}));
  EXPECT_EQ(o.attese, (std::vector<double>{1100, 1300}));
}

TEST(Ospite, RifiutaUnaFamigliaCheIlWidgetNonSupporta) {
  Prova p;
  p.estensione.famiglie = {WidgetFamily::systemSmall};
  OpzioniOspite o;
  o.famiglia = WidgetFamily::systemMedium;
  EXPECT_EQ(p.esegui(o), 1);
  EXPECT_TRUE(p.richieste.empty());
  EXPECT_NE(p.err.str().find("systemMedium"), std::string::npos);
}

TEST(Ospite, ScriveLImmagineESiFermaSeNonPuo) {
  Supporto::CartellaTemporanea cartella;
  Supporto::scrivi(cartella / "file", "");
  struct Caso {
    OpzioniOspite::Uscita uscita;
    std::string file;
    int stato;
    std::string inizio;
    const Disegnatore* disegnatore = &disegnatoreCairo;
  };
  const std::vector<Caso> casi = {
      {OpzioniOspite::Uscita::png, cartella / "w.png", 0, "\x89PNG"},
      {OpzioniOspite::Uscita::svg, cartella / "w.svg", 0, "<?xml"},
      // A folder that is a regular file: no write can work, even as root.
      {OpzioniOspite::Uscita::png, cartella / "file/w.png", 1, ""},
      // Nothing to draw with: refused before the widget is asked anything.
      {OpzioniOspite::Uscita::svg, cartella / "senza.svg", 1, "", nullptr},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.file);
    Prova p;
    p.orologio.copione = {R::ora};
    OpzioniOspite o;
    o.uscita = c.uscita;
    o.file = c.file;
    o.disegnatore = c.disegnatore;
    EXPECT_EQ(p.esegui(o), c.stato);
    EXPECT_EQ(Supporto::leggi(c.file).substr(0, c.inizio.size()), c.inizio);
    if (!c.disegnatore) {
      EXPECT_EQ(p.err.str(), "DrumoWidget: questo programma non disegna immagini\n");
      EXPECT_TRUE(p.richieste.empty());
    } else if (c.stato != 0) {
      EXPECT_NE(p.err.str().find("non riesco a scrivere"), std::string::npos);
      EXPECT_EQ(p.richieste.size(), 1u);  // it stopped at the failure
    } else {
      EXPECT_EQ(p.richieste.size(), 2u);
    }
  }
}

TEST(OrologioVero, SiSvegliaAlSuoMomento) {
  OrologioVero o;
  double prima = o.adesso();
  EXPECT_EQ(o.attendi(prima + 0.2), R::ora);
  EXPECT_GE(o.adesso(), prima + 0.2);
}

TEST(OrologioVero, SiSvegliaPrimaSeIlFileGuardatoCambia) {
  Supporto::CartellaTemporanea cartella;
  std::string registro = cartella / "registro.json";
  Supporto::scrivi(registro, "{}");
  OrologioVero o(registro);
  Supporto::scrivi(cartella / "nuovo", "{\"aggiornato\": 1}");
  ASSERT_EQ(std::rename((cartella / "nuovo").c_str(), registro.c_str()), 0);
  double prima = o.adesso();
  EXPECT_EQ(o.attendi(prima + 60), R::prima);
  EXPECT_LT(o.adesso(), prima + 5);
  // Seen once: the next wait is a plain one.
  EXPECT_EQ(o.attendi(o.adesso() + 0.1), R::ora);
}

TEST(OrologioVero, SiFermaASigtermERestituisceIlSegnale) {
  {
    OrologioVero o;
    std::raise(SIGTERM);
    double prima = o.adesso();
    EXPECT_EQ(o.attendi(prima + 60), R::basta);
    EXPECT_LT(o.adesso(), prima + 5);
    EXPECT_EQ(o.segnale(), SIGTERM);
  }
  struct sigaction ora {};
  sigaction(SIGTERM, nullptr, &ora);
  EXPECT_EQ(ora.sa_handler, SIG_DFL);
}

}  // namespace
