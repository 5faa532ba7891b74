#include "widget/contenuto.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

constexpr double adesso = 1700000000;

Sessione sessione(const std::string& ramo, StatoSessione stato) {
  // Every session its own id, as two agents on one branch have.
  static int numero = 0;
  Sessione s;
  s.id = "id-" + std::to_string(++numero);
  s.ramo = ramo;
  s.cartella = "/w/" + ramo;
  s.radice = "/p";
  s.stato = stato;
  return s;
}

ProgettoRegistro progetto(const std::string& nome) {
  ProgettoRegistro p;
  p.nome = nome;
  p.tronco = "main";
  p.guardia = true;
  return p;
}

std::string testo(const Registro& r) { return JsonTesto::compatto(codifica(r)); }

Registro registro(std::vector<ProgettoRegistro> progetti, double aggiornato = adesso) {
  Registro r;
  r.aggiornato = aggiornato;
  for (size_t i = 0; i < progetti.size(); ++i) r.progetti["/p" + std::to_string(i)] = progetti[i];
  return r;
}

void attendiSpenta(const Voce& v) {
  EXPECT_FALSE(v.acceso);
  EXPECT_EQ(v.titolo, "Drumo è spento");
  EXPECT_EQ(v.colore, Kit::Colore::secondary());
  EXPECT_TRUE(v.righe.empty());
  EXPECT_EQ(v.date, adesso);
}

// Every way the file can fail gives the off entry, never an error.
TEST(Leggi, VoceSpentaQuandoIlRegistroNonSiMostra) {
  Supporto::CartellaTemporanea cartella;
  ProgettoRegistro p = progetto("negozio");
  p.sessioni = {sessione("a", StatoSessione::lavora)};
  const std::string intero = testo(registro({p}));
  struct Caso {
    const char* nome;
    std::optional<std::string> contenuto;  // nothing: no file at all
  };
  const std::vector<Caso> casi = {
      {"nessun file", std::nullopt},
      {"file vuoto", ""},
      // A writer that died half-way, or a reader that raced a non-atomic copy.
      {"file troncato", intero.substr(0, intero.size() / 2)},
      // Decoding is strict: a session in an unknown state spoils the file.
      {"stato sconosciuto", testo(registro({p})).replace(intero.find("\"lavora\""), 8, "\"dorme\"")},
      // Three minutes without a refresh means the application is off.
      {"vecchio di 180 s", testo(registro({p}, adesso - 180))},
      {"vecchio di un giorno", testo(registro({p}, adesso - 86400))},
  };
  for (size_t i = 0; i < casi.size(); ++i) {
    SCOPED_TRACE(casi[i].nome);
    const std::string percorso = cartella / (std::to_string(i) + ".json");
    if (casi[i].contenuto) Supporto::scrivi(percorso, *casi[i].contenuto);
    attendiSpenta(leggiDa(percorso, adesso));
  }
  // A folder where the file should be cannot be read as one.
  attendiSpenta(leggiDa(cartella.percorso(), adesso));
}

TEST(Leggi, UnRegistroFrescoSiMostra) {
  Supporto::CartellaTemporanea cartella;
  ProgettoRegistro p = progetto("negozio");
  p.sessioni = {sessione("a", StatoSessione::lavora)};
  struct Caso {
    const char* nome;
    double aggiornato;
  };
  const std::vector<Caso> casi = {
      {"vecchio di 179 s", adesso - 179},
      {"vecchio di 179.9 s", adesso - 179.9},
      {"appena scritto", adesso},
      // A clock a little behind the writer's must not hide the widget.
      {"timbro nel futuro", adesso + 3600},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string percorso = cartella / "registro.json";
    Supporto::scrivi(percorso, testo(registro({p}, c.aggiornato)));
    Voce v = leggiDa(percorso, adesso);
    EXPECT_TRUE(v.acceso);
    EXPECT_EQ(v.date, adesso);
    ASSERT_EQ(v.righe.size(), 1u);
    EXPECT_EQ(v.righe[0].nome, "negozio");
  }
}

// The file reads with the sessions' lists of files thinned: the entry it
// shows is the one of the whole registry.
TEST(Leggi, ComeDalRegistroIntero) {
  Supporto::CartellaTemporanea cartella;
  ProgettoRegistro a = progetto("negozio"), b = progetto("magazzino");
  Sessione piena = sessione("a", StatoSessione::lavora), guasta = sessione("b", StatoSessione::daSistemare);
  piena.file = {"x.c", "y.c", "z.c"};
  piena.sporchi = {"n.md"};
  guasta.scontro = Scontro{"a", {"x.c"}};
  a.sessioni = {piena, guasta, sessione("c", StatoSessione::fermo)};
  a.coda = {"b"};
  b.sessioni = {sessione("d", StatoSessione::inCoda)};
  b.previsti = {{{"d", "e"}, {"q.c"}}};
  const Registro r = registro({a, b});
  const std::string percorso = cartella / "registro.json";
  Supporto::scrivi(percorso, testo(r));
  const Voce letta = leggiDa(percorso, adesso), attesa = voceDa(r, adesso);
  EXPECT_EQ(letta.titolo, attesa.titolo);
  EXPECT_EQ(letta.breve, attesa.breve);
  EXPECT_EQ(letta.colore, attesa.colore);
  ASSERT_EQ(letta.righe.size(), attesa.righe.size());
  for (size_t i = 0; i < letta.righe.size(); ++i) {
    EXPECT_EQ(letta.righe[i].nome, attesa.righe[i].nome);
    EXPECT_EQ(letta.righe[i].testo, attesa.righe[i].testo);
    EXPECT_EQ(letta.righe[i].colore, attesa.righe[i].colore);
  }
}

TEST(Leggi, NessunProgetto) {
  Voce v = voceDa(registro({}), adesso);
  EXPECT_TRUE(v.acceso);
  EXPECT_EQ(v.titolo, "Nessuna guardia accesa");
  EXPECT_TRUE(v.righe.empty());
  EXPECT_EQ(v.colore, Kit::Colore::secondary());
}

TEST(Leggi, RigheInOrdineSempliceDeiNomi) {
  // Keys in the opposite order to the names, so a walk of the map fails.
  Registro r;
  r.aggiornato = adesso;
  r.progetti["/a"] = progetto("alfa");
  r.progetti["/b"] = progetto("Zeta");
  r.progetti["/c"] = progetto("Beta");
  r.progetti["/d"] = progetto("_");
  std::vector<std::string> nomi;
  for (const auto& riga : voceDa(r, adesso).righe) nomi.push_back(riga.nome);
  EXPECT_EQ(nomi, (std::vector<std::string>{"Beta", "Zeta", "_", "alfa"}));
}

TEST(Leggi, OgniRigaRiassuntoEPunto) {
  struct Caso {
    const char* nome;
    ProgettoRegistro progetto;
    std::string testo;
    Kit::Colore colore;
  };
  ProgettoRegistro quieto = progetto("q");
  quieto.sessioni = {sessione("f", StatoSessione::fermo), sessione("u", StatoSessione::unito)};

  ProgettoRegistro arrivo = progetto("a");
  arrivo.sessioni = {sessione("a", StatoSessione::lavora), sessione("b", StatoSessione::lavora),
                     sessione("c", StatoSessione::inCoda)};
  arrivo.coda = {"c"};
  arrivo.previsti = {{{"a", "b"}, {"x.h"}}};

  ProgettoRegistro guasti = progetto("g");
  guasti.sessioni = {sessione("rotto", StatoSessione::daSistemare), sessione("rotto", StatoSessione::daSistemare)};

  ProgettoRegistro tutto = progetto("t");
  tutto.sessioni = {sessione("a", StatoSessione::lavora), sessione("r", StatoSessione::daSistemare)};
  tutto.coda = {"q1", "q2"};
  tutto.raccolta = {"k1", "k2", "k3"};
  tutto.previsti = {{{"a", "b"}, {"x.h"}}};
  tutto.budget = 10;
  tutto.spesaOggi = 10.01;

  ProgettoRegistro raccolta = progetto("r");
  raccolta.raccolta = {"k"};

  ProgettoRegistro pari = progetto("p");
  pari.budget = 10;
  pari.spesaOggi = 10;

  ProgettoRegistro senzaTetto = progetto("s");
  senzaTetto.spesaOggi = 99;

  ProgettoRegistro unoAspetta = progetto("w");
  unoAspetta.sessioni = {sessione("a", StatoSessione::lavora), sessione("b", StatoSessione::fermo)};
  unoAspetta.sessioni[1].aspetta = "chiede un permesso";
  ProgettoRegistro dueAspettano = unoAspetta;
  dueAspettano.sessioni[0].aspetta = "ha finito il turno";

  const std::vector<Caso> casi = {
      // "spento" is not a dot colour: the line falls back to green.
      {"niente al lavoro", quieto, "0 al lavoro", Kit::Colore::green()},
      {"scontro in arrivo", arrivo, "2 al lavoro · 1 in coda · scontro in arrivo", Kit::Colore::yellow()},
      // Two sessions on one broken branch are one branch to fix.
      {"stesso ramo da sistemare", guasti, "0 al lavoro · 1 da sistemare", Kit::Colore::red()},
      {"ogni parte, in ordine", tutto,
       "1 al lavoro · 2 in coda · 1 da sistemare · 3 pronti · scontro in arrivo · budget superato",
       Kit::Colore::red()},
      {"solo raccolta: un ramo è pronto", raccolta, "0 al lavoro · 1 pronto", Kit::Colore::green()},
      // Spending at the limit is not over it.
      {"budget pari", pari, "0 al lavoro", Kit::Colore::green()},
      {"budget zero", senzaTetto, "0 al lavoro", Kit::Colore::green()},
      // Who waits for the person comes right after who works.
      {"uno aspetta te", unoAspetta, "1 al lavoro · 1 aspetta te", Kit::Colore::green()},
      {"due aspettano te", dueAspettano, "1 al lavoro · 2 aspettano te", Kit::Colore::green()},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Voce v = voceDa(registro({c.progetto}), adesso);
    ASSERT_EQ(v.righe.size(), 1u);
    EXPECT_EQ(v.righe[0].testo, c.testo);
    EXPECT_EQ(v.righe[0].colore, c.colore);
  }
}

// Each line is coloured by its own project, the headline by all of them.
TEST(Leggi, TitoloEColoreDellInteroRegistro) {
  ProgettoRegistro rosso = progetto("rosso");
  rosso.sessioni = {sessione("a", StatoSessione::lavora), sessione("x", StatoSessione::daSistemare),
                    sessione("x", StatoSessione::daSistemare)};
  ProgettoRegistro giallo = progetto("giallo");
  giallo.sessioni = {sessione("b", StatoSessione::lavora), sessione("c", StatoSessione::lavora)};
  giallo.coda = {"d", "e"};
  ProgettoRegistro quieto = progetto("quieto");

  Voce v = voceDa(registro({rosso, giallo, quieto}), adesso);
  EXPECT_TRUE(v.acceso);
  EXPECT_EQ(v.titolo, "3 al lavoro · 3 in attesa");
  EXPECT_EQ(v.colore, Kit::Colore::red());
  ASSERT_EQ(v.righe.size(), 3u);
  EXPECT_EQ(v.righe[0].colore, Kit::Colore::yellow());
  EXPECT_EQ(v.righe[1].colore, Kit::Colore::green());
  EXPECT_EQ(v.righe[2].colore, Kit::Colore::red());

  // Only quiet projects: the headline's symbol goes secondary, the dot green.
  Voce q = voceDa(registro({quieto}), adesso);
  EXPECT_EQ(q.titolo, "0 al lavoro · 0 in attesa");
  EXPECT_EQ(q.colore, Kit::Colore::secondary());
  EXPECT_EQ(q.righe[0].colore, Kit::Colore::green());
}

TEST(Leggi, OgniRigaHaUnNuovoUuid) {
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  Registro r = registro({progetto("a"), progetto("b"), progetto("c")});
  std::set<std::string> visti;
  for (int volta = 0; volta < 2; ++volta)
    for (const auto& riga : voceDa(r, adesso).righe) {
      EXPECT_TRUE(std::regex_match(riga.id, v4)) << riga.id;
      visti.insert(riga.id);
    }
  // Reading the same registry twice builds new lines, with new identities.
  EXPECT_EQ(visti.size(), 6u);
}

TEST(Voci, Esempio) {
  Voce v = voceEsempio(adesso);
  EXPECT_TRUE(v.acceso);
  EXPECT_EQ(v.date, adesso);
  EXPECT_EQ(v.colore, Kit::Colore::green());
  EXPECT_EQ(v.titolo, "2 al lavoro · 1 in attesa");
  ASSERT_EQ(v.righe.size(), 1u);
  EXPECT_EQ(v.righe[0].nome, "negozio");
  EXPECT_EQ(v.righe[0].testo, "2 al lavoro · 1 in coda");
  EXPECT_EQ(v.righe[0].colore, Kit::Colore::yellow());
}

TEST(Voci, ParoleDelColore) {
  const Kit::Colore ripiego = Kit::Colore::sRGB(0.1, 0.2, 0.3);
  EXPECT_EQ(coloreDi("verde", ripiego), Kit::Colore::green());
  EXPECT_EQ(coloreDi("giallo", ripiego), Kit::Colore::yellow());
  EXPECT_EQ(coloreDi("rosso", ripiego), Kit::Colore::red());
  for (const char* altra : {"spento", "", "Rosso", "red"}) {
    SCOPED_TRACE(altra);
    EXPECT_EQ(coloreDi(altra, ripiego), ripiego);
  }
}

TEST(Voci, Json) {
  Voce v{1700000000.5,
         Kit::Colore::red(),
         "1 al lavoro · 1 in attesa",
         {{"id", "negozio", "1 al lavoro", Kit::Colore::green()}, {"id2", "x", "0 al lavoro", Kit::Colore::red()}},
         true,
         "1 · 1"};
  EXPECT_EQ(JsonTesto::compatto(codifica(v)),
            R"({"acceso":true,"colore":"red","data":1700000000.5,"righe":[)"
            R"({"colore":"green","nome":"negozio","testo":"1 al lavoro"},)"
            R"({"colore":"red","nome":"x","testo":"0 al lavoro"}],"titolo":"1 al lavoro · 1 in attesa"})");
  EXPECT_EQ(JsonTesto::compatto(codifica(voceSpenta(12))),
            R"({"acceso":false,"colore":"secondary","data":12.0,"righe":[],"titolo":"Drumo è spento"})");
}

}  // namespace
