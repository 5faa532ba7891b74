#include "cli/mcp.h"
#include "cli/mcp_rapporti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The operations the tools run, standing in for the ready and reservation
// commands: each records its call and answers with a text that shows what it
// was given, so the answer line proves the arguments.
struct Operazioni {
  std::vector<std::string> chiamate;

  MCP::Pronto pronto() {
    return [this](const std::string& nota, bool annulla) -> std::pair<int32_t, std::string> {
      chiamate.push_back("pronto");
      if (annulla) return {0, "annullato"};
      return {nota == "ok" ? 0 : 1, "nota=" + nota};
    };
  }
  MCP::Prenota prenota() {
    return [this](const std::optional<std::vector<std::string>>& file) -> std::pair<int32_t, std::string> {
      chiamate.push_back("prenota");
      if (!file) return {0, "liberati"};
      std::string t = "file=";
      for (const auto& f : *file) t += "[" + f + "]";
      return {file->empty() ? 1 : 0, t};
    };
  }
};

const std::string strumentiAttesi =
    R"([{"description":"Chi sta lavorando su questo progetto, su quale ramo e su quali file; quali rami oggi non si )"
    R"(unirebbero; chi è in coda. Da chiamare prima di iniziare un lavoro.","inputSchema":{"properties":{},"type":)"
    R"("object"},"name":"drumo_stato"},{"description":"Dice se un file è già toccato da un altro ramo o agente. Da )"
    R"(chiamare prima di modificare un file condiviso.","inputSchema":{"properties":{"percorso":{"description":)"
    R"("Percorso del file, relativo al progetto o assoluto","type":"string"}},"required":["percorso"],"type":)"
    R"("object"},"name":"drumo_file"},{"description":"Dichiara finito il ramo corrente: Drumo lo mette in coda e lo )"
    R"(unisce quando tocca a lui. Solo con tutto salvato in commit.","inputSchema":{"properties":{"nota":)"
    R"({"description":"Cosa hai fatto, in una riga","type":"string"}},"required":["nota"],"type":"object"},"name":)"
    R"("drumo_pronto"},{"description":"Prenota i file su cui stai per lavorare: gli altri agenti non potranno )"
    R"(scriverli. Una voce che finisce con / vale per tutta la cartella. Da chiamare all'inizio di un lavoro.",)"
    R"("inputSchema":{"properties":{"file":{"description":"Percorsi relativi al progetto","items":{"type":"string"},)"
    R"("type":"array"}},"required":["file"],"type":"object"},"name":"drumo_prenota"},{"description":"Libera i file )"
    R"(prenotati dal ramo corrente.","inputSchema":{"properties":{},"type":"object"},"name":"drumo_libera"},)"
    R"({"description":"Toglie il ramo corrente dalla coda di unione.","inputSchema":{"properties":{},"type":)"
    R"("object"},"name":"drumo_annulla"}])";

const std::string istruzioni =
    "Drumo coordina più agenti sullo stesso progetto Git. Prima di modificare un file condiviso chiedi drumo_file. "
    "Non unire e non fare push: a lavoro finito e salvato chiama drumo_pronto.";

const std::string nonValido = R"({"error":{"code":-32700,"message":"Messaggio non valido"},"id":null,"jsonrpc":"2.0"})";

std::string esito(const std::string& id, const std::string& testo, bool errore) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")" + testo + R"(","type":"text"}],"isError":)" +
         (errore ? "true" : "false") + "}}";
}

std::string chiamata(const std::string& strumento, const std::string& argomenti = "") {
  return R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":")" + strumento + "\"" +
         (argomenti.empty() ? "" : R"(,"arguments":)" + argomenti) + "}}";
}

// The answer to an initialize with id 1 that settles on `versione`.
std::string inizializzato(const std::string& versione) {
  return R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":")" + istruzioni +
         R"(","protocolVersion":")" + versione + R"(","serverInfo":{"name":"drumo","version":"0.1"}}})";
}

struct Caso {
  std::string riga;
  std::optional<std::string> atteso;
  std::vector<std::string> chiamate = {};
  bool conPrenota = true;
};

TEST(Rispondi, OgniRigaHaLaSuaRisposta) {
  const std::string assente = MCP::assente;
  const std::vector<Caso> casi = {
      // Not JSON, or JSON that is not an object: the parse error with a null id.
      {"", nonValido},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", nonValido},  // cut off in the middle
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", nonValido},  // batches are not served
      {"[]", nonValido},
      {"\"ping\"", nonValido},
      {"null", nonValido},
      {"42", nonValido},
      {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})", nonValido},  // two objects on one line
      {R"({"id":1,"method":"ping"} x)", nonValido},                         // trailing garbage
      {"{\"id\":1,\"method\":\"\xff\xfe\"}", nonValido},                      // invalid UTF-8 is not JSON
      {R"({"id":1,"method":"ping",})", nonValido},                          // trailing comma
      {R"({"id":1,"method":"ping"} // ping)", nonValido},                   // comments are not JSON

      // Notifications get no answer and run no tool, whatever the method.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"sconosciuto"})", std::nullopt},
      {R"({"method":"tools/call","params":{"name":"drumo_pronto","arguments":{"nota":"ok"}}})", std::nullopt},
      {R"({"id":null,"method":"tools/call","params":{"name":"drumo_libera"}})", std::nullopt},

      // Methods.
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
       inizializzato("2025-03-26")},
      // A version the server does not speak was echoed back, and the client
      // then dropped the connection: it gets the newest one instead.
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       inizializzato("2025-11-25")},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":""}})",
       inizializzato("2025-11-25")},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       inizializzato("2025-06-18")},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})",
       inizializzato("2025-11-25")},
      // The oldest known version is one the server speaks, not an unknown one.
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       inizializzato("2024-11-05")},
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",  // no params: the oldest version
       inizializzato("2024-11-05")},
      {R"({"id":1,"method":"initialize","params":{"protocolVersion":20250326}})",  // a number is not a version
       inizializzato("2024-11-05")},
      {R"({"id":1,"method":"initialize","params":["2025-03-26"]})",  // params not an object
       inizializzato("2024-11-05")},
      {R"({"jsonrpc":"1.0","id":2,"method":"ping"})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},  // jsonrpc ignored
      {R"({"id":3,"method":"tools/list"})", R"({"id":3,"jsonrpc":"2.0","result":{"tools":)" + strumentiAttesi + "}}"},
      {R"({"id":3,"method":"tools/list","params":{"cursor":"x"}})",
       R"({"id":3,"jsonrpc":"2.0","result":{"tools":)" + strumentiAttesi + "}}"},
      {R"({"id":4,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"Metodo sconosciuto"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4})", R"({"error":{"code":-32601,"message":"Metodo sconosciuto"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":["ping"]})",  // a method that is not a string is the empty method
       R"({"error":{"code":-32601,"message":"Metodo sconosciuto"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"Ping"})",  // methods are case-sensitive
       R"({"error":{"code":-32601,"message":"Metodo sconosciuto"},"id":4,"jsonrpc":"2.0"})"},

      // Ids of every JSON type come back as they were sent.
      {R"({"id":"abc","method":"ping"})", R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
      {R"({"id":"","method":"ping"})", R"({"id":"","jsonrpc":"2.0","result":{}})"},
      {R"({"id":0,"method":"ping"})", R"({"id":0,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-7,"method":"ping"})", R"({"id":-7,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-9223372036854775808,"method":"ping"})",
       R"({"id":-9223372036854775808,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1.5,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":false,"method":"ping"})", R"({"id":false,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"b":1,"a":[null,"x/y"]},"method":"ping"})",  // keys of the id sorted too
       R"({"id":{"a":[null,"x/y"],"b":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":[],"method":"nulla"})",
       R"({"error":{"code":-32601,"message":"Metodo sconosciuto"},"id":[],"jsonrpc":"2.0"})"},

      // Tools. Without a registry the reports say the project is not watched.
      {chiamata("drumo_stato"), esito("9", assente, false)},
      {chiamata("drumo_file", R"({"percorso":"a.c"})"), esito("9", assente, false)},
      {chiamata("drumo_file", R"({"percorso":3})"), esito("9", assente, false)},
      {chiamata("drumo_pronto", R"({"nota":"fatto src/a.c"})"), esito("9", "nota=fatto src/a.c", true), {"pronto"}},
      {chiamata("drumo_pronto", R"({"nota":"ok"})"), esito("9", "nota=ok", false), {"pronto"}},
      {chiamata("drumo_pronto"), esito("9", "nota=", true), {"pronto"}},  // no arguments: an empty note
      {chiamata("drumo_pronto", R"({"nota":["ok"]})"), esito("9", "nota=", true), {"pronto"}},  // mistyped
      {chiamata("drumo_pronto", R"(["ok"])"), esito("9", "nota=", true), {"pronto"}},  // arguments not an object
      {chiamata("drumo_annulla", R"({"nota":"ok"})"), esito("9", "annullato", false), {"pronto"}},
      {chiamata("drumo_prenota", R"({"file":["src/","a.c"]})"), esito("9", "file=[src/][a.c]", false), {"prenota"}},
      {chiamata("drumo_prenota", R"({"file":"a.c"})"), esito("9", "file=", true), {"prenota"}},  // a string, not a list
      {chiamata("drumo_prenota", R"({"file":["a.c",1]})"), esito("9", "file=", true), {"prenota"}},  // not all strings
      {chiamata("drumo_prenota"), esito("9", "file=", true), {"prenota"}},
      {chiamata("drumo_libera", R"({"file":["a.c"]})"), esito("9", "liberati", false), {"prenota"}},
      {chiamata("drumo_prenota", R"({"file":["a.c"]})"), esito("9", "Non disponibile.", true), {}, false},
      {chiamata("drumo_libera"), esito("9", "Non disponibile.", true), {}, false},
      {chiamata("drumo_nulla"),
       R"({"error":{"code":-32602,"message":"Strumento sconosciuto"},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"tools/call"})",  // no tool name at all
       R"({"error":{"code":-32602,"message":"Strumento sconosciuto"},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"tools/call","params":{"name":["drumo_stato"]}})",
       R"({"error":{"code":-32602,"message":"Strumento sconosciuto"},"id":9,"jsonrpc":"2.0"})"},
      {R"({"id":"t","method":"tools/call","params":{"name":"drumo_stato","arguments":{}}})",
       esito("\"t\"", assente, false)},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.riga);
    Operazioni op;
    auto risposta = MCP::rispondi(caso.riga, "/altrove", std::nullopt, 1000, op.pronto(),
                                  caso.conPrenota ? op.prenota() : MCP::Prenota{});
    EXPECT_EQ(risposta, caso.atteso);
    EXPECT_EQ(op.chiamate, caso.chiamate);
  }
}

// The texts the tools return reach the agent as they are: a newline, quotes
// and "/" are written as JSON wants them, with no backslash before "/".
TEST(Rispondi, IlTestoDelloStrumentoPassaIntatto) {
  MCP::Pronto pronto = [](const std::string&, bool) -> std::pair<int32_t, std::string> {
    return {1, "Drumo: \"/opt/drumo\" pronto\nsu src/a.c \xc3"};  // the last byte is cut UTF-8
  };
  auto risposta = MCP::rispondi(chiamata("drumo_pronto"), "/", std::nullopt, 0, pronto);
  EXPECT_EQ(risposta, esito("9", "Drumo: \\\"/opt/drumo\\\" pronto\\nsu src/a.c \xef\xbf\xbd", true));
}

// An id nested far deeper than a recursive writer's stack survives the trip.
TEST(Rispondi, UnIdAnnidatoNelProfondo) {
  const size_t profondita = 1000000;
  const std::string id = std::string(profondita, '[') + std::string(profondita, ']');
  auto risposta = MCP::rispondi(R"({"id":)" + id + R"(,"method":"ping"})", "/", std::nullopt, 0, nullptr);
  ASSERT_TRUE(risposta);
  EXPECT_EQ(*risposta, R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
}

TEST(Strumenti, SeiInOrdine) {
  EXPECT_EQ(MCP::json({{"t", MCP::strumenti()}}), R"({"t":)" + strumentiAttesi + "}");
  EXPECT_EQ(&MCP::strumenti(), &MCP::strumenti());  // built once
}

TEST(Json, ComeLoScriveIlServer) {
  Json binario = Json::binary({1, 2});
  Json scartato(Json::value_t::discarded);
  struct Caso {
    Json valore;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {Json::object(), "{}"},
      {{{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}}, R"({"a":{"b":null,"y":true},"z":1})"},  // sorted, compact
      {{{"p", "a/b"}}, R"({"p":"a/b"})"},                                                     // "/" not escaped
      {{{"p", "è ✓"}}, R"({"p":"è ✓"})"},                                                     // UTF-8 as it is
      {{{"p", "\x01\t\"\\"}}, R"({"p":"\u0001\t\"\\"})"},                                     // control characters
      {{{"p", "a\xff" "b"}}, "{\"p\":\"a\xef\xbf\xbd" "b\"}"},                                // invalid UTF-8 replaced
      {{{"k\xff", 1}}, "{\"k\xef\xbf\xbd\":1}"},                                              // in keys too
      {{{"l", {1, 2.5, "x", Json::array(), Json::object()}}}, R"({"l":[1,2.5,"x",[],{}]})"},
      {Json::array({1}), "{}"},  // not an object
      {Json("x"), "{}"},
      {{{"b", binario}}, "{}"},  // cannot be written as JSON
      {{{"a", {1, scartato}}}, "{}"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.atteso);
    EXPECT_EQ(MCP::json(caso.valore), caso.atteso);
  }
}

}  // namespace
