// drumo mcp through the real binary: framing, bad input, and the registry
// read from the data folder.
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Supporto::CartellaTemporanea;

std::vector<std::string> righe(const std::string& testo) {
  std::vector<std::string> r;
  std::istringstream in(testo);
  for (std::string riga; std::getline(in, riga);) r.push_back(riga);
  return r;
}

std::string ping(const std::string& id) { return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"; }
std::string pong(const std::string& id) { return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"; }
const std::string nonValido = R"({"error":{"code":-32700,"message":"Messaggio non valido"},"id":null,"jsonrpc":"2.0"})";

Supporto::Esito mcp(const std::string& ingresso, const std::string& home, const std::string& cartella = "/") {
  return Supporto::eseguiProgramma({DRUMO_BIN, "mcp"}, cartella, ingresso, {{"DRUMO_HOME", home}});
}

/// The answer lines to the request lines, one each; the server must end well.
std::vector<std::string> risposte(const std::vector<std::string>& richieste, const std::string& home) {
  std::string ingresso;
  for (const auto& r : richieste) ingresso += r + "\n";
  auto esito = mcp(ingresso, home);
  EXPECT_EQ(esito.stato, 0);
  auto lette = righe(esito.out);
  EXPECT_EQ(lette.size(), richieste.size());
  lette.resize(richieste.size());
  return lette;
}

// A client that writes every request before reading anything gets every
// answer, in order, one per line; blank lines and notifications are skipped.
TEST(ServerMcp, RisposteInOrdine) {
  CartellaTemporanea home;
  std::string ingresso;
  std::vector<std::string> attese;
  for (int i = 0; i < 500; ++i) {
    ingresso += ping(std::to_string(i)) + "\n";
    attese.push_back(pong(std::to_string(i)));
    switch (i % 5) {
      case 0: ingresso += "\n"; break;
      case 1: ingresso += " \t \n"; break;
      case 2: ingresso += R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"; break;
      case 3:
        ingresso += "{\"id\":\"crlf\",\"method\":\"ping\"}\r\n";
        attese.push_back(pong("\"crlf\""));
        break;
      case 4:
        ingresso += "[]\n";
        attese.push_back(nonValido);
        break;
    }
  }
  ingresso += ping("\"ultima\"");  // the last line has no line feed
  attese.push_back(pong("\"ultima\""));

  auto esito = mcp(ingresso, home.percorso());
  EXPECT_EQ(esito.stato, 0);
  EXPECT_EQ(righe(esito.out), attese);
  EXPECT_EQ(esito.out.back(), '\n');
  EXPECT_EQ(esito.err, "");
}

// Nothing a client sends stops the loop: each bad line has its answer and
// the next request is served.
TEST(ServerMcp, IngressoCattivo) {
  CartellaTemporanea home;
  const size_t grande = 50u << 20;
  const size_t profondo = 200000;
  const std::string idProfondo = std::string(profondo, '[') + std::string(profondo, ']');
  struct Caso {
    std::string riga;
    std::string risposta;
  };
  const std::vector<Caso> casi = {
      {R"({"id":1,"method":"ping","params":{"x":")" + std::string(grande, 'a') + "\"}}", pong("1")},
      {std::string(grande, '['), nonValido},  // 50 MB of nesting, never closed
      {R"({"id":2,"method":"ping","x":)" + std::string(profondo, '[') + std::string(profondo, ']') + "}", pong("2")},
      {R"({"id":)" + idProfondo + R"(,"method":"ping"})", pong(idProfondo)},
      {"{\"id\":\"\xc3\x28\",\"method\":\"ping\"}", nonValido},  // invalid UTF-8
      {R"({"id":3,"method":"ping")" + std::string(1, '\0') + "}", nonValido},  // a NUL byte inside
      {"[" + ping("4") + "," + ping("5") + "]", nonValido},              // a batch
      {R"({"id":6,"method":"ping")", nonValido},                           // cut off
      {"\x7f\x45\x4c\x46", nonValido},                                       // binary noise
      {ping("7"), pong("7")},
  };
  std::string ingresso;
  std::vector<std::string> attese;
  for (const auto& c : casi) {
    ingresso += c.riga + "\n";
    attese.push_back(c.risposta);
  }
  auto esito = mcp(ingresso, home.percorso());
  EXPECT_EQ(esito.stato, 0);
  auto lette = righe(esito.out);
  ASSERT_EQ(lette.size(), attese.size());
  for (size_t i = 0; i < attese.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lette[i] == attese[i]) << lette[i].substr(0, 200);
  }
}

TEST(ServerMcp, SenzaIngressoEsceSubito) {
  CartellaTemporanea home;
  auto esito = mcp("", home.percorso());
  EXPECT_EQ(esito.stato, 0);
  EXPECT_EQ(esito.out, "");
}

// The reports come from registro.json in the data folder; a registry that
// does not decode is the same as none.
TEST(ServerMcp, IlRegistroDallaCartellaDeiDati) {
  CartellaTemporanea home;
  Supporto::Repo repo;
  Registro r;
  r.aggiornato = Sistema::adesso();
  ProgettoRegistro p;
  p.nome = "progetto";
  p.tronco = "main";
  p.guardia = true;
  r.progetti[repo.radice()] = p;

  const std::string richiesta = R"({"id":1,"method":"tools/call","params":{"name":"drumo_stato"}})" "\n";
  auto risposta = [](const std::string& testo) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + testo +
           R"(","type":"text"}],"isError":false}})" "\n";
  };
  const std::string assente =
      "Drumo non sta guardando questo progetto: è chiuso, oppure qui la guardia è spenta.";

  Supporto::scrivi(home / "registro.json", JsonTesto::compatto(codifica(r)));
  EXPECT_EQ(mcp(richiesta, home.percorso(), repo.radice()).out,
            risposta("Progetto progetto, tronco main.\\nNessun altro agente al lavoro."));

  Supporto::scrivi(home / "registro.json", "{\"aggiornato\":");
  EXPECT_EQ(mcp(richiesta, home.percorso(), repo.radice()).out, risposta(assente));
}

// A lone surrogate escape (a model's broken emoji; JSON's grammar allows
// it) reads as U+FFFD: the request keeps its id and is answered, where a
// parse error with a null id would leave the client waiting for its answer.
TEST(ServerMcp, UnSurrogatoSoloValeUFFFD) {
  CartellaTemporanea home;
  const std::string sostituto = "\xEF\xBF\xBD";
  struct Caso {
    const char* nome;
    std::string riga;
    std::string risposta;
  };
  const std::vector<Caso> casi = {
      {"nell'id", R"({"jsonrpc":"2.0","id":"a\ud83d","method":"ping"})", pong("\"a" + sostituto + "\"")},
      {"in un membro che nessuno legge", R"({"jsonrpc":"2.0","id":1,"method":"ping","x":"\ude00"})", pong("1")},
      {"una metà alta, poi una lettera", R"({"id":"\ud83dx","method":"ping"})", pong("\"" + sostituto + "x\"")},
      {"due metà alte, poi una bassa", R"({"id":"\ud83d\ud83d\ude00","method":"ping"})",
       pong("\"" + sostituto + "\xF0\x9F\x98\x80\"")},
      {"una metà alta prima di un altro escape", R"({"id":"\ud83d\t","method":"ping"})",
       pong("\"" + sostituto + "\\t\"")},
      {"una coppia intera resta un carattere", R"({"id":"\ud83d\ude00","method":"ping"})",
       pong("\"\xF0\x9F\x98\x80\"")},
      {"ancora non JSON: una metà troncata", R"({"id":"\ud83d\u12","method":"ping"})", nonValido},
  };
  std::vector<std::string> richieste;
  for (const auto& c : casi) richieste.push_back(c.riga);
  const auto lette = risposte(richieste, home.percorso());
  for (size_t i = 0; i < casi.size(); ++i) {
    SCOPED_TRACE(casi[i].nome);
    EXPECT_EQ(lette[i], casi[i].risposta);
  }
}

}  // namespace
