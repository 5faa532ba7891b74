#include "core/avvisi.h"

#include <gtest/gtest.h>

// Found by argument lookup, so a failed comparison shows the three fields.
static void PrintTo(const Avviso& a, std::ostream* os) {
  *os << "{" << a.titolo << " | " << a.testo << " | " << a.chiave << "}";
}

namespace {

const std::string K = "/Users/a/negozio";

Sessione sessione(const std::string& ramo, StatoSessione stato, std::optional<Scontro> scontro = std::nullopt) {
  // Every session its own id, as two agents on one branch have.
  static int numero = 0;
  Sessione s;
  s.id = "id-" + std::to_string(++numero);
  s.ramo = ramo;
  s.cartella = "/w/" + ramo;
  s.radice = K;
  s.stato = stato;
  s.scontro = std::move(scontro);
  return s;
}

ProgettoRegistro progetto(const std::string& nome = "negozio") {
  ProgettoRegistro p;
  p.nome = nome;
  p.tronco = "main";
  p.guardia = true;
  return p;
}

Registro registro(ProgettoRegistro p, double aggiornato = 1700000000, const std::string& chiave = K) {
  Registro r;
  r.aggiornato = aggiornato;
  r.progetti[chiave] = std::move(p);
  return r;
}

// Everything a project can announce at once, to see the order of kinds.
ProgettoRegistro pieno() {
  ProgettoRegistro p = progetto();
  p.sovrapposizioni = {{"app.css", {"a", "b"}}, {"main.c", {"b", "c"}}};
  p.previsti = {{{"a", "c"}, {"x.h", "y.h"}}};
  p.sessioni = {sessione("a", StatoSessione::lavora),
                sessione("rotto", StatoSessione::daSistemare, Scontro{"pulito", {"x.h"}}),
                sessione("lento", StatoSessione::daSistemare)};
  p.budget = 10;
  p.spesaOggi = 12.5;
  p.raccolta = {"r1"};
  return p;
}

TEST(Avvisi, Tabella) {
  struct Caso {
    const char* nome;
    Registro prima, dopo;
    std::vector<Avviso> attesi;
  };

  ProgettoRegistro tre = progetto();
  tre.sovrapposizioni = {{"app.css", {"a", "b", "c"}}};
  ProgettoRegistro due = progetto();
  due.sovrapposizioni = {{"app.css", {"a", "b"}}};

  ProgettoRegistro raccolta1 = progetto(), raccolta2 = progetto();
  raccolta1.raccolta = {"uno"};
  raccolta2.raccolta = {"uno", "due"};

  ProgettoRegistro budget = progetto();
  budget.budget = 10;
  budget.spesaOggi = 12.5;
  ProgettoRegistro budgetZero = progetto();
  budgetZero.spesaOggi = 1000;
  ProgettoRegistro budgetPari = progetto();
  budgetPari.budget = 10;
  budgetPari.spesaOggi = 10;

  ProgettoRegistro guasto = progetto();
  guasto.sessioni = {sessione("rotto", StatoSessione::daSistemare)};
  ProgettoRegistro lavora = progetto();
  lavora.sessioni = {sessione("rotto", StatoSessione::lavora)};
  ProgettoRegistro conVuoto = progetto();
  conVuoto.sessioni = {sessione("rotto", StatoSessione::daSistemare, Scontro{"", {"a.c"}})};

  ProgettoRegistro previsto = progetto();
  previsto.previsti = {{{"a", "b"}, {"x.h"}}};
  ProgettoRegistro previstoCresce = progetto();
  previstoCresce.previsti = {{{"a", "b"}, {"x.h", "y.h"}}};

  ProgettoRegistro nessunoAspetta = progetto();
  nessunoAspetta.sessioni = {sessione("a", StatoSessione::lavora), sessione("b", StatoSessione::fermo)};
  ProgettoRegistro unoAspetta = nessunoAspetta;
  unoAspetta.sessioni[1].aspetta = "chiede un permesso";
  ProgettoRegistro dueAspettano = unoAspetta;
  dueAspettano.sessioni[0].aspetta = "ha finito il turno";
  ProgettoRegistro altroAspetta = nessunoAspetta;
  altroAspetta.sessioni[0].aspetta = "ha finito il turno";

  const std::vector<Caso> casi = {
      // An empty `prima` must announce everything current, kinds in order.
      {"tutto nuovo", Registro{}, registro(pieno()),
       {{"Due agenti sullo stesso file", "negozio: a e b toccano app.css", "urto|" + K + "|app.css|a,b"},
        {"Due agenti sullo stesso file", "negozio: b e c toccano main.c", "urto|" + K + "|main.c|b,c"},
        {"Scontro in arrivo", "negozio: a e c si scontreranno su x.h, y.h", "previsto|" + K + "|a,c|x.h,y.h"},
        {"Un ramo è da sistemare", "negozio: rotto non si unisce, si scontra con pulito", "guasto|" + K + "|rotto"},
        {"Un ramo è da sistemare", "negozio: lento non supera la verifica", "guasto|" + K + "|lento"},
        {"Budget superato", "negozio: oggi gli agenti hanno speso $12.50, il tetto è $10.00",
         "budget|" + K + "|19675"},
        {"La raccolta è pronta", "negozio: la raccolta ha 1 ramo pronto per il tronco", "raccolta|" + K + "|r1"}}},
      // Nothing changed: nothing may be announced again.
      {"stesso registro", registro(pieno()), registro(pieno()), {}},
      // A project that vanished from `dopo` announces nothing.
      {"progetto sparito", registro(pieno()), Registro{}, {}},
      // The previous entry is matched by key, not by name.
      {"altra chiave", registro(pieno(), 1700000000, "/altro"), registro(due),
       {{"Due agenti sullo stesso file", "negozio: a e b toccano app.css", "urto|" + K + "|app.css|a,b"}}},
      // A third branch on the same file is a new event with a new key.
      {"urto cresce", registro(due), registro(tre),
       {{"Due agenti sullo stesso file", "negozio: a e b e c toccano app.css", "urto|" + K + "|app.css|a,b,c"}}},
      // A predicted conflict over more files is a new event.
      {"previsto cresce", registro(previsto), registro(previstoCresce),
       {{"Scontro in arrivo", "negozio: a e b si scontreranno su x.h, y.h", "previsto|" + K + "|a,b|x.h,y.h"}}},
      // A collection that grows is not announced again.
      {"raccolta cresce", registro(raccolta1), registro(raccolta2), {}},
      {"raccolta di due", registro(progetto()), registro(raccolta2),
       {{"La raccolta è pronta", "negozio: la raccolta ha 2 rami pronti per il tronco",
         "raccolta|" + K + "|uno,due"}}},
      // A budget of 0 means no limit.
      {"budget zero", Registro{}, registro(budgetZero), {}},
      // Spending equal to the budget is not above it.
      {"budget pari", Registro{}, registro(budgetPari), {}},
      {"budget già superato", registro(budget), registro(budget), {}},
      // Going over after being at the limit fires.
      {"budget appena superato", registro(budgetPari), registro(budget),
       {{"Budget superato", "negozio: oggi gli agenti hanno speso $12.50, il tetto è $10.00",
         "budget|" + K + "|19675"}}},
      // A branch that was at work and is now broken is announced.
      {"ramo appena rotto", registro(lavora), registro(guasto),
       {{"Un ramo è da sistemare", "negozio: rotto non supera la verifica", "guasto|" + K + "|rotto"}}},
      {"ramo già rotto", registro(guasto), registro(guasto), {}},
      // An empty `con` is a failed verification, not a conflict with "".
      {"con vuoto", Registro{}, registro(conVuoto),
       {{"Un ramo è da sistemare", "negozio: rotto non supera la verifica", "guasto|" + K + "|rotto"}}},
      // A session that begins to wait for the person is said once, with why.
      {"uno comincia ad aspettare", registro(nessunoAspetta), registro(unoAspetta, 1700000002),
       {{"Drumo: uno aspetta una tua risposta", "negozio: b chiede un permesso",
         "attesa|" + K + "|/w/b|1700000002.000"}}},
      {"aspetta ancora", registro(unoAspetta), registro(unoAspetta, 1700000004), {}},
      // Only those who begin to wait, all of them in one notification.
      {"un altro comincia", registro(unoAspetta), registro(dueAspettano, 1700000006),
       {{"Drumo: uno aspetta una tua risposta", "negozio: a ha finito il turno",
         "attesa|" + K + "|/w/a|1700000006.000"}}},
      {"due insieme", registro(nessunoAspetta), registro(dueAspettano, 1700000008),
       {{"Drumo: uno aspetta una tua risposta", "negozio: a ha finito il turno, b chiede un permesso",
         "attesa|" + K + "|/w/a,/w/b|1700000008.000"}}},
      {"smette di aspettare", registro(unoAspetta), registro(nessunoAspetta), {}},
      {"cambia chi aspetta", registro(unoAspetta), registro(altroAspetta, 1700000010),
       {{"Drumo: uno aspetta una tua risposta", "negozio: a ha finito il turno",
         "attesa|" + K + "|/w/a|1700000010.000"}}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(avvisi(c.prima, c.dopo), c.attesi);
  }
}

TEST(Avvisi, ProgettiInOrdineDiChiave) {
  Registro dopo;
  dopo.aggiornato = 1700000000;
  for (const char* k : {"/b", "/B", "/a"}) {
    ProgettoRegistro p = progetto(std::string("p") + k);
    p.raccolta = {"r"};
    dopo.progetti[k] = p;
  }
  std::vector<std::string> chiavi;
  for (const auto& a : avvisi(Registro{}, dopo)) chiavi.push_back(a.chiave);
  EXPECT_EQ(chiavi, (std::vector<std::string>{"raccolta|/B|r", "raccolta|/a|r", "raccolta|/b|r"}));
}

TEST(Avvisi, LaChiaveDelBudgetPortaIlNumeroDelGiorno) {
  ProgettoRegistro p = progetto();
  p.budget = 1;
  p.spesaOggi = 2;
  struct Caso {
    double aggiornato;
    std::string giorno;
  };
  // Day boundaries in UTC: the last second of a day, and the next.
  const std::vector<Caso> casi = {{0, "0"}, {86399.9, "0"}, {86400, "1"}, {1700000000, "19675"}, {1700006400, "19676"}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.aggiornato);
    auto a = avvisi(Registro{}, registro(p, c.aggiornato));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].chiave, "budget|" + K + "|" + c.giorno);
  }
}

TEST(Avvisi, ImportiConDueDecimali) {
  ProgettoRegistro p = progetto();
  p.budget = 0.005;
  p.spesaOggi = 1234567.891;
  auto a = avvisi(Registro{}, registro(p));
  ASSERT_EQ(a.size(), 1u);
  // No thousands separator; rounding as printf does it.
  EXPECT_EQ(a[0].testo, "negozio: oggi gli agenti hanno speso $1234567.89, il tetto è $0.01");
}

TEST(ColoreDrumo, Precedenza) {
  struct Caso {
    const char* nome;
    std::vector<ProgettoRegistro> progetti;
    std::string atteso;
  };
  ProgettoRegistro vuoto = progetto();
  ProgettoRegistro guasto = progetto();
  guasto.sessioni = {sessione("x", StatoSessione::daSistemare)};
  ProgettoRegistro fallita = progetto();
  fallita.verifica = Verifica{"make test", "fallita", 1, ""};
  ProgettoRegistro riuscita = progetto();
  riuscita.verifica = Verifica{"make test", "riuscita", 1, ""};
  ProgettoRegistro speso = progetto();
  speso.budget = 5;
  speso.spesaOggi = 6;
  ProgettoRegistro pari = progetto();
  pari.budget = 5;
  pari.spesaOggi = 5;
  ProgettoRegistro coda = progetto();
  coda.coda = {"a"};
  ProgettoRegistro previsto = progetto();
  previsto.previsti = {{{"a", "b"}, {"x"}}};
  ProgettoRegistro urto = progetto();
  urto.sovrapposizioni = {{"x", {"a", "b"}}};
  ProgettoRegistro lavora = progetto();
  lavora.sessioni = {sessione("a", StatoSessione::lavora)};
  ProgettoRegistro fermo = progetto();
  fermo.sessioni = {sessione("a", StatoSessione::fermo)};
  ProgettoRegistro raccolta = progetto();
  raccolta.raccolta = {"a"};

  const std::vector<Caso> casi = {
      {"registro vuoto", {}, "spento"},
      {"progetto quieto", {vuoto}, "spento"},
      // A stopped session is not at work.
      {"solo fermo", {fermo}, "spento"},
      {"ramo da sistemare", {guasto}, "rosso"},
      {"verifica fallita", {fallita}, "rosso"},
      {"verifica riuscita", {riuscita}, "spento"},
      {"budget superato", {speso}, "rosso"},
      {"budget pari", {pari}, "spento"},
      {"coda", {coda}, "giallo"},
      {"previsto", {previsto}, "giallo"},
      {"urto", {urto}, "giallo"},
      {"lavora", {lavora}, "verde"},
      {"solo raccolta", {raccolta}, "verde"},
      // Red anywhere beats yellow elsewhere, whatever the key order.
      {"giallo poi rosso", {coda, guasto}, "rosso"},
      {"rosso poi giallo", {guasto, coda}, "rosso"},
      {"verde poi giallo", {lavora, urto}, "giallo"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Registro r;
    for (size_t i = 0; i < c.progetti.size(); ++i) r.progetti["/p" + std::to_string(i)] = c.progetti[i];
    EXPECT_EQ(coloreDrumo(r), c.atteso);
  }
}

TEST(Riassunto, ContaSuTuttiIProgetti) {
  ProgettoRegistro a = progetto("a");
  a.sessioni = {sessione("uno", StatoSessione::lavora), sessione("due", StatoSessione::lavora),
                sessione("tre", StatoSessione::fermo), sessione("rotto", StatoSessione::daSistemare),
                // Two sessions to fix on one branch are one branch waiting.
                sessione("rotto", StatoSessione::daSistemare), sessione("pronto", StatoSessione::inCoda)};
  a.coda = {"pronto"};
  ProgettoRegistro b = progetto("b");
  b.sessioni = {sessione("uno", StatoSessione::lavora),
                // The same branch name in another project is another branch.
                sessione("rotto", StatoSessione::daSistemare)};
  b.coda = {"x", "y"};
  Registro r;
  r.progetti["/a"] = a;
  r.progetti["/b"] = b;
  EXPECT_EQ(riassunto(r), (Riassunto{3, 5}));
  EXPECT_EQ(riassunto(Registro{}), (Riassunto{0, 0}));
  EXPECT_EQ(titoloDrumo(r), "3 al lavoro · 5 in attesa");

  // Who waits for the person, across projects, in the headline.
  r.progetti["/a"].sessioni[2].aspetta = "ha finito il turno";
  EXPECT_EQ(riassunto(r), (Riassunto{3, 5, 1}));
  EXPECT_EQ(titoloDrumo(r), "3 al lavoro · 5 in attesa · 1 aspetta te");
  r.progetti["/b"].sessioni[0].aspetta = "chiede un permesso";
  EXPECT_EQ(titoloDrumo(r), "3 al lavoro · 5 in attesa · 2 aspettano te");
}

}  // namespace
