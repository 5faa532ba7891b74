// Team mode's thread: what a round decides to do, as a pure function of what
// it remembers and the monotonic clock; and the thread itself against a real
// remote in a temporary folder, with a world of the test's own in between for
// what real git and real time cannot be made to do on demand (a fetch that
// never answers, a wall clock stepped).
#include "app/postino.h"

#include "core/dove.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/mondo_finto.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

namespace Squadra {
// Readable in a failure.
void PrintTo(const Atto& a, std::ostream* os) {
  *os << (a.tipo == Atto::Tipo::pubblica ? "pubblica" : "leggi");
  for (const auto& [ramo, testa] : a.rami) *os << " " << ramo << "=" << testa;
}
}  // namespace Squadra

using Squadra::Atto;
using Squadra::Documento;
using Squadra::Ricordi;
using Supporto::MondoFinto;

namespace {

Documento documento(const std::string& nota, double quando = 1'800'000'000) {
  Squadra::SessioneCompagna s;
  s.ramo = "a";
  s.nota = nota;
  s.testa = "t1";
  return {"qui", quando, {s}, {}};
}

Atto pubblica(std::map<std::string, std::string> rami = {}) { return {Atto::Tipo::pubblica, std::move(rami)}; }
const Atto leggi{Atto::Tipo::leggi, {}};

TEST(Postino, CheCosaFareAOgniGiro) {
  const Documento d = documento("nota");
  // What a round remembers after it published `d` at 990 and read at 998.
  Ricordi calmo;
  calmo.pubblicato = d;
  calmo.spinti = {{"a", "t1"}};
  calmo.ultimaPubblicazione = calmo.ultimoTentativo = 990;
  calmo.ultimaLettura = 998;
  auto con = [&](const std::function<void(Ricordi&)>& cambia) {
    Ricordi r = calmo;
    cambia(r);
    return r;
  };
  Documento strano = d;
  strano.sessioni[0].ramo = "-x";
  struct Caso {
    const char* nome;
    Ricordi ricordi;
    Documento documento;
    double ora;
    std::vector<Atto> atti;
  };
  const std::vector<Caso> casi = {
      {"il primo giro pubblica, coi rami, e legge", Ricordi{}, d, 1000, {pubblica({{"a", "t1"}}), leggi}},
      {"appena acceso: l'orologio monotono parte da poco", Ricordi{}, d, 0.5, {pubblica({{"a", "t1"}}), leggi}},
      {"niente di nuovo, letto da poco", calmo, d, 1000, {}},
      {"cinque secondi dopo l'ultima lettura", calmo, d, 1003, {leggi}},
      {"il documento dice altro", calmo, documento("altra nota"), 1000, {pubblica()}},
      {"cambiano solo il momento e le età", calmo, documento("nota", 1'800'000'500), 1000, {}},
      {"un ramo si è mosso", con([](Ricordi& r) { r.spinti["a"] = "t0"; }), d, 1000, {pubblica({{"a", "t1"}})}},
      {"un nome che git rifiuta non si spinge",
       con([&](Ricordi& r) {
         r.pubblicato = strano;
         r.spinti.clear();
       }),
       strano, 1000, {}},
      {"un minuto senza pubblicare", con([](Ricordi& r) { r.ultimaLettura = 1048; }), d, 1050, {pubblica()}},
      {"dopo un fallimento, niente prima della prossima lettura",
       con([&](Ricordi& r) {
         r.tentativoFallito = true;
         r.ultimoTentativo = 998;
         r.pubblicato.reset();
       }),
       d, 1000, {}},
      {"dopo un fallimento, con la prossima lettura",
       con([&](Ricordi& r) {
         r.tentativoFallito = true;
         r.ultimoTentativo = r.ultimaLettura = 995;
       }),
       d, 1000, {pubblica(), leggi}},
      {"dopo un fallimento, cinque secondi dopo il tentativo",
       con([&](Ricordi& r) {
         r.tentativoFallito = true;
         r.ultimoTentativo = 995;
       }),
       d, 1000, {pubblica()}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(Squadra::daFare(c.ricordi, c.documento, c.ora), c.atti);
  }
}

TEST(Postino, IRamiDeiCompagniDaCercare) {
  const double ora = 1'800'000'000;
  auto sessione = [](const std::string& ramo, const std::string& testa) {
    Squadra::SessioneCompagna s;
    s.ramo = ramo;
    s.testa = testa;
    return s;
  };
  Ricordi base;
  base.letti["b"] = {"c1", Documento{"b", ora - 10, {sessione("x", "tx"), sessione("y", "ty"), sessione("z", "")}, {}}};
  base.letti["c"] = {"c2", Documento{"c", ora - Squadra::vitaDocumento, {sessione("w", "tw")}, {}}};  // too old
  base.letti["d"] = {"c3", std::nullopt};  // could not be read
  const std::map<std::string, std::string> nostri = {{"y", "ty2"}};
  using Rami = std::vector<std::pair<std::string, std::string>>;
  struct Caso {
    const char* nome;
    std::map<std::string, std::string> qui, cercati;
    Rami attesi;
  };
  const std::vector<Caso> casi = {
      {"solo il ramo vivo d'un compagno, con una punta, che non è nostro", {}, {}, {{"x", "tx"}}},
      {"già qui a quella punta", {{"x", "tx"}}, {}, {}},
      {"già cercato a quella punta", {}, {{"x", "tx"}}, {}},
      {"cercato a un'altra punta", {{"x", "t0"}}, {{"x", "t0"}}, {{"x", "tx"}}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Ricordi r = base;
    r.cercati = c.cercati;
    EXPECT_EQ(Squadra::ramiDaCercare(r, nostri, c.qui, ora), c.attesi);
  }
}

// A project in team mode with its remote, a bare repository in a folder of
// the test's own, and a team mode whose world is the test's.
class PostinoInRete : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa, remoto;
  Supporto::Repo repo;
  MondoFinto mondo;
  std::mutex mutex;
  std::vector<Avviso> avvisi;
  std::vector<std::string> detti;

  void SetUp() override {
    setenv("DRUMO_HOME", casa.percorso().c_str(), 1);
    Dove::impostaBase(casa.percorso());
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ASSERT_EQ(Supporto::esegui("git init -q --bare .", remoto.percorso()).stato, 0);
    repo.git("remote add origin " + Supporto::citato(remoto.percorso()));
  }
  void TearDown() override { unsetenv("DRUMO_HOME"); }

  Squadra::Postino::Voci voci() {
    return {[this](const std::string&, const std::string& testo) {
              std::lock_guard b(mutex);
              detti.push_back(testo);
            },
            [](const std::string&) {},
            [this](const Avviso& a) {
              std::lock_guard b(mutex);
              avvisi.push_back(a);
            }};
  }
  Squadra::Lettera lettera() {
    return {repo.radice(), "prova", "main", "qui", Documento{"qui", Sistema::adesso(), {}, {}}};
  }
  size_t quantiAvvisi() {
    std::lock_guard b(mutex);
    return avvisi.size();
  }
  // Waits up to a minute for `basta`.
  static bool aspetta(const std::function<bool()>& basta) {
    for (int i = 0; i < 1200; ++i) {
      if (basta()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// A fetch that never answers: the round gives up at the network's limit (on
// the monotonic clock) and says the remote is out of reach; the next reading
// comes five seconds later. A stop asked while a fetch hangs ends it at once,
// not at its limit: DrumoApp's stop no longer waits for the network, and a
// fetch cut short says nothing of it.
TEST_F(PostinoInRete, UnFetchCheNonRispondeSiArrendeEUnoStopNonLoAspetta) {
  mondo.sospendi({"fetch"});
  std::optional<Squadra::Postino> postino;
  postino.emplace(voci(), mondo);
  postino->consegna(lettera());
  ASSERT_TRUE(mondo.aspettaSospese(1));
  for (const auto& c : mondo.chiamate())
    if (c.argomenti[0] == "fetch") {
      EXPECT_EQ(c.limite, Squadra::limiteRete);
    }
  EXPECT_EQ(mondo.quante({"push"}), 1u);  // the document went out first
  mondo.avanza(Squadra::limiteRete);
  ASSERT_TRUE(aspetta([&] { return quantiAvvisi() == 1; }));
  EXPECT_EQ(avvisi[0].titolo, "Squadra fuori rete");
  // The next reading hangs too; the stop comes while it does.
  mondo.avanza(Squadra::ogniLettura);
  ASSERT_TRUE(mondo.aspettaSospese(2));
  auto fermato = std::async(std::launch::async, [&] { postino.reset(); });
  const bool subito = fermato.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  mondo.libera();  // so that a thread that did not stop can end
  fermato.wait();
  EXPECT_TRUE(subito);
  EXPECT_EQ(quantiAvvisi(), 1u);
  EXPECT_EQ(mondo.quante({"fetch"}), 2u);
}

// Team mode's intervals are the monotonic clock's: a wall clock stepped
// forward an hour publishes and reads nothing sooner, stepped back an hour it
// stops neither the readings every five seconds nor the minute's publication.
TEST_F(PostinoInRete, UnOrologioSpostatoNonFermaNeAffrettaIGiri) {
  Squadra::Postino postino(voci(), mondo);
  postino.consegna(lettera());
  ASSERT_TRUE(aspetta([&] { return mondo.quante({"fetch"}) == 1; }));
  EXPECT_EQ(mondo.quante({"push"}), 1u);
  mondo.sposta(3600);
  // The thread looks four times a second: a second is looks enough.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(mondo.quante({"fetch"}), 1u);
  EXPECT_EQ(mondo.quante({"push"}), 1u);

  mondo.sposta(-7200);
  mondo.avanza(Squadra::ogniLettura);
  EXPECT_TRUE(aspetta([&] { return mondo.quante({"fetch"}) == 2; }));
  EXPECT_EQ(mondo.quante({"push"}), 1u);
  mondo.avanza(Squadra::ogniPubblicazione);
  EXPECT_TRUE(aspetta([&] { return mondo.quante({"push"}) == 2 && mondo.quante({"fetch"}) == 3; }));
  EXPECT_EQ(quantiAvvisi(), 0u);
}

}  // namespace

// A document that cannot be made (git's object commands failing) is a failed
// attempt like a push that fails: tried again at the next reading, not on
// every look of the thread, four times a second.
TEST_F(PostinoInRete, UnDocumentoCheNonSiFaNonSiRiprovaAOgniGiro) {
  mondo.quando({"write-tree"}, [](const MondoFinto::Chiamata&) { return Git::Esito{false, "disco pieno", false}; });
  Squadra::Postino postino(voci(), mondo);
  postino.consegna(lettera());
  ASSERT_TRUE(aspetta([&] { return mondo.quante({"fetch"}) == 1; }));
  EXPECT_EQ(mondo.quante({"write-tree"}), 1u);
  // The thread looks four times a second: a second is looks enough.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(mondo.quante({"write-tree"}), 1u);
  EXPECT_EQ(mondo.quante({"push"}), 0u);
  mondo.avanza(Squadra::ogniLettura);
  EXPECT_TRUE(aspetta([&] { return mondo.quante({"write-tree"}) == 2; }));
}
