#include "core/pronti.h"

#include "core/dove.h"
#include "core/raccoglitore.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Supporto::CartellaTemporanea;

struct CasoOrdine {
  const char* nome;
  const char* dichiarazioni;
  std::vector<std::string> atteso;
};

TEST(ProntiOrdine, RegoleDellOrdine) {
  const std::vector<CasoOrdine> casi = {
      // The oldest declaration must merge first, whatever the key order.
      {"per momento", R"({"b": {"nota": "", "quando": 10}, "a": {"nota": "", "quando": 20}})", {"b", "a"}},
      // Equal moments fall back to the name, not to insertion or hash order.
      {"pari per nome", R"({"beta": {"quando": 5}, "alfa": {"quando": 5}})", {"alfa", "beta"}},
      // Names compare byte by byte: upper case before lower case.
      {"maiuscole prima", R"({"alfa": {"quando": 5}, "Zeta": {"quando": 5}})", {"Zeta", "alfa"}},
      // A hand-written declaration without a moment counts as 0 and goes first.
      {"senza quando", R"({"a": {"quando": 3}, "b": {"nota": "x"}})", {"b", "a"}},
      // A moment written as a string is not a number: 0 too.
      {"quando testo", R"({"a": {"quando": 3}, "b": {"quando": "9"}})", {"b", "a"}},
      // A declaration that is not an object still has a place in the order.
      {"non oggetto", R"({"a": {"quando": 3}, "b": 7})", {"b", "a"}},
      // A note of the wrong type does not hide the branch from the queue.
      {"nota numero", R"({"a": {"nota": 4, "quando": 1}})", {"a"}},
      // Fractions of a second order too.
      {"frazioni", R"({"a": {"quando": 1.75}, "b": {"quando": 1.5}})", {"b", "a"}},
      // A project that is not an object has no declarations.
      {"progetto non oggetto", R"([1, 2])", {}},
      {"vuoto", R"({})", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto json = JsonTesto::analizza(c.dichiarazioni);
    ASSERT_TRUE(json);
    EXPECT_EQ(Pronti::ordineDi(*json), c.atteso);
  }
}

class ProntiFile : public ::testing::Test {
protected:
  void SetUp() override { Dove::impostaBase(casa.percorso()); }
  Json contenuto() { return Dove::leggiJSON(Dove::pronti()); }
  CartellaTemporanea casa;
};

TEST_F(ProntiFile, UnaNuovaDichiarazioneVaInFondo) {
  Pronti::dichiara("/p", "b", "prima", 10);
  Pronti::dichiara("/p", "a", "", 20);
  EXPECT_EQ(Pronti::ordine("/p"), (std::vector<std::string>{"b", "a"}));
  Pronti::dichiara("/p", "b", "seconda", 30);
  EXPECT_EQ(Pronti::ordine("/p"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Raccoglitore::pronti("/p"), (std::map<std::string, std::string>{{"a", ""}, {"b", "seconda"}}));
  EXPECT_EQ(contenuto()["/p"]["b"]["quando"], 30.0);
  EXPECT_TRUE(Pronti::ordine("/altro").empty());
}

TEST_F(ProntiFile, LaDichiarazioneTieneLaSuaTesta) {
  Pronti::dichiara("/p", "b", "n", 1, "abc123");
  Pronti::dichiara("/p", "a", "n", 2);
  EXPECT_EQ(contenuto(), *JsonTesto::analizza(
                             R"({"/p": {"a": {"nota": "n", "quando": 2}, "b": {"nota": "n", "quando": 1, "testa": "abc123"}}})"));
  const Json tutto = contenuto();
  const Json& p = tutto["/p"];
  EXPECT_EQ(Pronti::testaDi(p, "b"), "abc123");
  EXPECT_EQ(Pronti::testaDi(p, "a"), "");  // an older declaration names none
  EXPECT_EQ(Pronti::testaDi(p, "c"), "");
  EXPECT_EQ(Pronti::testaDi(*JsonTesto::analizza(R"({"b": {"testa": 7}})"), "b"), "");
  // Declared again without it, the old commit goes with the old declaration.
  Pronti::dichiara("/p", "b", "n", 3);
  EXPECT_EQ(Pronti::testaDi(contenuto()["/p"], "b"), "");
}

TEST_F(ProntiFile, ChiaviNonToccateSopravvivono) {
  Supporto::scrivi(Dove::pronti(), R"({"versione": 2, "/q": {"x": {"nota": "n", "quando": 1}},
    "/p": {"vecchio": {"nota": "v", "quando": 2, "extra": true}, "b": {"nota": "o", "quando": 1, "extra": 1}}})");
  Pronti::dichiara("/p", "b", "nuova", 5);
  auto atteso = JsonTesto::analizza(R"({"versione": 2, "/q": {"x": {"nota": "n", "quando": 1}},
    "/p": {"vecchio": {"nota": "v", "quando": 2, "extra": true}, "b": {"nota": "nuova", "quando": 5}}})");
  // The declaration itself is replaced whole: its old "extra" goes.
  EXPECT_EQ(contenuto(), *atteso);
}

TEST_F(ProntiFile, FileRovinatoRestaComEraProgettoNonOggettoSiRifa) {
  // A damaged store holds other projects' declarations a person can still
  // save: it is left as it was, and the declaration says it was not made.
  Supporto::scrivi(Dove::pronti(), "{\"/altro\": {\"x\": {}}, non json");
  const Dove::Cambio c = Pronti::dichiara("/p", "b", "n", 1);
  EXPECT_EQ(c.esito, Dove::Cambio::Esito::illeggibile);
  EXPECT_EQ(Supporto::leggi(Dove::pronti()), "{\"/altro\": {\"x\": {}}, non json");
  EXPECT_EQ(Pronti::annulla("/p", "b").esito, Dove::Cambio::Esito::illeggibile);
  // A project member that is not an object counts as no declarations.
  Supporto::scrivi(Dove::pronti(), R"({"/p": "rotto"})");
  Pronti::dichiara("/p", "b", "n", 1);
  EXPECT_EQ(contenuto(), *JsonTesto::analizza(R"({"/p": {"b": {"nota": "n", "quando": 1}}})"));
}

TEST_F(ProntiFile, LaTestaDichiarata) {
  Pronti::dichiara("/p", "a", "n", 1, "abc");
  Pronti::dichiara("/p", "b", "n", 1);
  const Json p = contenuto()["/p"];
  EXPECT_EQ(p["a"], *JsonTesto::analizza(R"({"nota": "n", "quando": 1, "testa": "abc"})"));
  EXPECT_FALSE(p["b"].contains("testa"));
  EXPECT_EQ(Pronti::testaDichiarata(p, "a"), "abc");
  // Declared by a program that did not record the head.
  EXPECT_EQ(Pronti::testaDichiarata(p, "b"), "");
  EXPECT_EQ(Pronti::testaDichiarata(p, "c"), std::nullopt);
  EXPECT_EQ(Pronti::testaDichiarata(*JsonTesto::analizza(R"({"a": 1, "b": {"testa": 2}})"), "a"), std::nullopt);
  EXPECT_EQ(Pronti::testaDichiarata(*JsonTesto::analizza(R"({"a": 1, "b": {"testa": 2}})"), "b"), "");
  EXPECT_EQ(Pronti::testaDichiarata(Json::array(), "a"), std::nullopt);
}

TEST_F(ProntiFile, AnnullaTieneIlProgettoVuoto) {
  Pronti::dichiara("/p", "b", "n", 1);
  Pronti::annulla("/p", "b");
  EXPECT_EQ(contenuto(), *JsonTesto::analizza(R"({"/p": {}})"));
  EXPECT_TRUE(Pronti::ordine("/p").empty());
}

TEST_F(ProntiFile, AnnullaDiUnRamoMaiDichiaratoRiscriveUguale) {
  Supporto::scrivi(Dove::pronti(), R"({"/p":{"b":{"quando":1,"nota":"n"}}})");
  Pronti::annulla("/p", "mai");
  EXPECT_EQ(Supporto::leggi(Dove::pronti()), JsonTesto::bello(*JsonTesto::analizza(R"({"/p":{"b":{"nota":"n","quando":1}}})")));
}

TEST_F(ProntiFile, AnnullaSenzaProgettoNonScrive) {
  // No store at all: none is created.
  Pronti::annulla("/p", "b");
  EXPECT_FALSE(Supporto::esiste(Dove::pronti()));
  // A store without the project (or with a project that is not an object) is
  // left byte for byte, not even re-formatted.
  for (const std::string testo : {R"({"/q":{"b":{"quando":1}}})", R"({"/p": 3})"}) {
    SCOPED_TRACE(testo);
    Supporto::scrivi(Dove::pronti(), testo);
    Pronti::annulla("/p", "b");
    EXPECT_EQ(Supporto::leggi(Dove::pronti()), testo);
  }
}

TEST_F(ProntiFile, NoteSoloDaDichiarazioniConNotaTesto) {
  Supporto::scrivi(Dove::pronti(), R"({"/p": {"a": {"nota": 4, "quando": 1}, "b": {"nota": "ok"}, "c": "x", "d": {}},
    "/r": [1]})");
  EXPECT_EQ(Raccoglitore::pronti("/p"), (std::map<std::string, std::string>{{"b", "ok"}}));
  EXPECT_EQ(Pronti::ordine("/p"), (std::vector<std::string>{"b", "c", "d", "a"}));
  EXPECT_TRUE(Raccoglitore::pronti("/r").empty());
  EXPECT_TRUE(Raccoglitore::pronti("/manca").empty());
}

// Agents declaring at the same instant from separate processes: an unlocked
// read-change-write would lose some of them.
TEST_F(ProntiFile, DichiarazioniConcorrentiNonSiPerdono) {
  constexpr int processi = 16, perProcesso = 5;
  std::vector<pid_t> figli;
  for (int i = 0; i < processi; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int j = 0; j < perProcesso; ++j)
        Pronti::dichiara("/p", "r" + std::to_string(i) + "-" + std::to_string(j), "", i + j / 10.0);
      _exit(0);
    }
    figli.push_back(pid);
  }
  for (pid_t pid : figli) {
    int stato = 0;
    ASSERT_EQ(waitpid(pid, &stato, 0), pid);
    EXPECT_EQ(stato, 0);
  }
  EXPECT_EQ(Pronti::ordine("/p").size(), size_t(processi * perProcesso));
}

}  // namespace
