#include "core/registro.h"

#include "core/dove.h"
#include "core/sistema/file.h"
#include "tests/supporto/riferimento.h"
#include "tests/supporto/supporto.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// One session and one project carrying every field, as the application writes them.
const char* sessioneValida =
    R"({"id":"s1","ramo":"agente-1","cartella":"/p/wt","radice":"/p/wt","stato":"lavora","eta":12,)"
    R"("file":["a.md"],"sporchi":[],"nota":"","remoto":"","testa":"abc"})";

std::string progettoCon(const std::string& sessione, const std::string& extra = "") {
  return R"({"nome":"p","tronco":"main","guardia":true,"sessioni":[)" + sessione +
         R"(],"sovrapposizioni":[],"coda":[],"raccolta":[],"previsti":[],"cicatrici":[],)"
         R"("riservati":[],"prenotazioni":[],"budget":0,"spesaOggi":0,"cartelle":[],"annullabile":[])" + extra + "}";
}

std::string registroCon(const std::string& progetto) {
  return R"({"aggiornato":100.5,"progetti":{"/p":)" + progetto + "}}";
}

std::string sessioneCon(const std::string& chiave, const std::string& valore) {
  Json s = Json::parse(sessioneValida);
  if (valore.empty())
    s.erase(chiave);
  else
    s[chiave] = Json::parse(valore);
  return s.dump();
}

std::string progettoSenza(const std::string& chiave) {
  Json p = Json::parse(progettoCon(sessioneValida));
  p.erase(chiave);
  return p.dump();
}

struct Caso {
  std::string nome;
  std::string testo;
  bool valido;
};

TEST(Registro, DecodificaStretta) {
  const std::vector<Caso> casi = {
      {"vuoto ma completo", R"({"aggiornato": 0, "progetti": {}})", true},
      {"un progetto completo", registroCon(progettoCon(sessioneValida)), true},
      {"chiavi sconosciute ignorate", R"({"aggiornato":0,"progetti":{},"futuro":[1,2]})", true},
      {"scontro null", registroCon(progettoCon(sessioneCon("scontro", "null"))), true},
      {"scontro con file vuoti", registroCon(progettoCon(sessioneCon("scontro", R"({"con":"b","file":[]})"))), true},
      {"eta intera scritta 12.0", registroCon(progettoCon(sessioneCon("eta", "12.0"))), true},
      {"una sessione che aspetta", registroCon(progettoCon(sessioneCon("aspetta", R"("ha finito il turno")"))), true},
      {"aspetta null", registroCon(progettoCon(sessioneCon("aspetta", "null"))), true},
      {"aspetta che non è testo", registroCon(progettoCon(sessioneCon("aspetta", "true"))), false},
      {"aggiornato intero", R"({"aggiornato": 7, "progetti": {}})", true},
      // Faults, each making the whole file absent.
      {"manca annullabile", registroCon(progettoSenza("annullabile")), false},
      {"manca aggiornato", R"({"progetti": {}})", false},
      {"progetti null", R"({"aggiornato": 0, "progetti": null})", false},
      {"progetti lista", R"({"aggiornato": 0, "progetti": []})", false},
      {"livello alto lista", R"([])", false},
      {"stato maiuscolo", registroCon(progettoCon(sessioneCon("stato", R"("Lavora")"))), false},
      {"stato con spazio", registroCon(progettoCon(sessioneCon("stato", R"("in coda")"))), false},
      {"eta testo", registroCon(progettoCon(sessioneCon("eta", R"("12")"))), false},
      {"eta frazionaria", registroCon(progettoCon(sessioneCon("eta", "12.5"))), false},
      {"eta oltre 64 bit", registroCon(progettoCon(sessioneCon("eta", "9223372036854775808"))), false},
      {"campo null", registroCon(progettoCon(sessioneCon("nota", "null"))), false},
      {"manca testa", registroCon(progettoCon(sessioneCon("testa", ""))), false},
      {"guardia numero", registroCon(progettoSenza("guardia").insert(1, R"("guardia":1,)")), false},
      {"scontro incompleto", registroCon(progettoCon(sessioneCon("scontro", R"({"con":"b"})"))), false},
      {"file con un numero", registroCon(progettoCon(sessioneCon("file", R"(["a", 3])"))), false},
      {"pid oltre 32 bit",
       registroCon(progettoCon(sessioneValida, R"(,"semaforo":{"ramo":"a","cosa":"x","quando":1,"pid":2147483648})")),
       false},
      {"troncato", registroCon(progettoCon(sessioneValida)).substr(0, 80), false},
      {"vuoto", "", false},
      {"utf-8 non valido", "{\"aggiornato\":0,\"progetti\":{\"\xff\":1}}", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(decodificaRegistro(c.testo).has_value(), c.valido) << c.testo;
  }
}

Registro esempio() {
  Sessione s{"s1", "agente-1", "/p/wt", "/p/wt", StatoSessione::daSistemare, 30, {"a.md"}, {"b.md"}, "nota",
             Scontro{"agente-2", {"a.md"}}};
  ProgettoRegistro p{"p", "main", true, {s}, {{"a.md", {"agente-1", "agente-2"}}}, {"agente-2"}, {"agente-3"}};
  p.semaforo = Lanterna{"agente-1", "npm test", 5.25, 4242};
  p.verifica = Verifica{"make", "fallita", 6, "errore"};
  p.prenotazioni = {{"agente-1", {"Docs/"}, 7}};
  p.cicatrici = {{"a.md", 2, 8.5, {"agente-1"}}};
  p.budget = 10;
  p.spesaOggi = 12.5;
  return Registro{100.25, {{"/p", p}}};
}

TEST(Registro, CodificaEDecodificaDannoLoStessoValore) {
  Registro r = esempio();
  Json j = codifica(r);
  auto indietro = decodificaRegistro(JsonTesto::compatto(j));
  ASSERT_TRUE(indietro);
  EXPECT_EQ(*indietro, r);
}

TEST(Registro, RecordAssentiNonSonoScritti) {
  Registro r = esempio();
  r.progetti["/p"].semaforo.reset();
  r.progetti["/p"].verifica.reset();
  r.progetti["/p"].sessioni[0].scontro.reset();
  std::string testo = JsonTesto::compatto(codifica(r));
  EXPECT_EQ(testo.find("semaforo"), std::string::npos);
  EXPECT_EQ(testo.find("verifica"), std::string::npos);
  EXPECT_EQ(testo.find("scontro"), std::string::npos);
  EXPECT_EQ(testo.find(":null"), std::string::npos);
  // Keys come sorted, and every required key is written even when empty.
  EXPECT_EQ(testo.rfind(R"({"aggiornato":100.25,"progetti":{"/p":{"annullabile":[],"budget":10.0,)", 0), 0u) << testo;
}

TEST(Registro, ChiaviSconosciutePerseAllaRiscrittura) {
  auto r = decodificaRegistro(registroCon(progettoCon(sessioneValida, R"(,"futuro":true)")));
  ASSERT_TRUE(r);
  EXPECT_EQ(JsonTesto::compatto(codifica(*r)).find("futuro"), std::string::npos);
}

TEST(Registro, ProgettiConfrontatiComeMappa) {
  ProgettoRegistro a{"a", "main", true, {}, {}, {}, {}};
  ProgettoRegistro b{"b", "main", false, {}, {}, {}, {}};
  Registro uno{1, {}}, due{1, {}};
  uno.progetti.emplace("/a", a);
  uno.progetti.emplace("/b", b);
  due.progetti.emplace("/b", b);
  due.progetti.emplace("/a", a);
  EXPECT_EQ(uno, due);
  due.progetti["/b"].guardia = true;
  EXPECT_NE(uno, due);
}

TEST(Registro, StatiDaTesto) {
  for (auto s : {StatoSessione::lavora, StatoSessione::fermo, StatoSessione::pronto, StatoSessione::inCoda,
                 StatoSessione::unito, StatoSessione::daSistemare})
    EXPECT_EQ(statoDa(testoStato(s)), s);
  EXPECT_EQ(statoDa("Lavora"), std::nullopt);
  EXPECT_EQ(testoStato(StatoSessione::inCoda), "inCoda");
}

TEST(Registro, LetturaDaFile) {
  Supporto::CartellaTemporanea casa;
  EXPECT_FALSE(leggiRegistro(casa / "registro.json"));  // missing
  Supporto::scrivi(casa / "registro.json", R"({"aggiornato": 3, "progetti": {}})");
  auto r = leggiRegistro(casa / "registro.json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->aggiornato, 3);
  EXPECT_FALSE(leggiRegistro(casa.percorso()));  // a folder
}

}  // namespace

// The registry is decoded as it streams in, never as a tree; the tree
// decoder stays as the reference it must agree with, on every input.
TEST(Registro, DecodificaInFlussoComeQuellaAdAlbero) {
  const std::string s = sessioneValida;
  const std::string chiusa = "}}";
  const std::vector<std::pair<std::string, std::string>> casi = {
      {"bom in testa", "\xEF\xBB\xBF" R"({"aggiornato":0,"progetti":{}})"},
      {"bom a metà", "\xEF\xBB" R"({"aggiornato":0,"progetti":{}})"},
      {"bom dopo lo spazio", " \xEF\xBB\xBF" R"({"aggiornato":0,"progetti":{}})"},
      // A key given twice: the last one counts, as in a parsed object.
      {"doppia, la prima errata", R"({"aggiornato":"x","aggiornato":1,"progetti":{}})"},
      {"doppia, l'ultima errata", R"({"aggiornato":1,"aggiornato":"x","progetti":{}})"},
      {"progetto doppio, il primo rotto", R"({"aggiornato":1,"progetti":{"/p":{},"/p":)" + progettoCon(s) + chiusa},
      {"progetto doppio, l'ultimo rotto", R"({"aggiornato":1,"progetti":{"/p":)" + progettoCon(s) + R"(,"/p":{}}})"},
      {"progetti doppi", R"({"aggiornato":1,"progetti":{"/p":)" + progettoCon(s) + R"(},"progetti":{}})"},
      {"scontro poi null", registroCon(progettoCon(sessioneCon("scontro", R"({"con":"b","file":[]})")
                                                        .insert(1, R"("scontro":null,)")))},
      {"stato errato poi giusto", registroCon(progettoCon(std::string(s).insert(1, R"("stato":"x",)")))},
      // Numbers as Json types them.
      {"numero enorme in una chiave ignota", R"({"aggiornato":0,"progetti":{},"x":1e400})"},
      {"intero di 400 cifre", R"({"aggiornato":0,"progetti":{},"x":)" + std::string(400, '9') + "}"},
      {"numero minuscolo", R"({"aggiornato":1e-400,"progetti":{}})"},
      {"intero oltre 64 bit come double", R"({"aggiornato":123456789012345678901234567890,"progetti":{}})"},
      {"eta -0", registroCon(progettoCon(sessioneCon("eta", "-0")))},
      {"eta 1e3", registroCon(progettoCon(sessioneCon("eta", "1E3")))},
      {"eta minima", registroCon(progettoCon(sessioneCon("eta", "-9223372036854775808")))},
      {"eta sotto la minima", registroCon(progettoCon(sessioneCon("eta", "-9223372036854775809")))},
      {"eta negativa frazionaria", registroCon(progettoCon(sessioneCon("eta", "-1.5")))},
      {"zero iniziale", R"({"aggiornato":01,"progetti":{}})"},
      {"punto senza cifre", R"({"aggiornato":1.,"progetti":{}})"},
      {"esponente senza cifre", R"({"aggiornato":1e+,"progetti":{}})"},
      {"meno da solo", R"({"aggiornato":-,"progetti":{}})"},
      // Strings: escapes, surrogates, UTF-8 as RFC 3629 has it.
      {"chiave scritta con escape", R"({"\u0061ggiornato":2,"progetti":{}})"},
      {"coppia di surrogati", R"({"aggiornato":0,"progetti":{},"x":"\ud83d\ude00"})"},
      {"surrogato alto da solo", R"({"aggiornato":0,"progetti":{},"x":"\ud83d"})"},
      {"surrogato alto e poi altro", R"({"aggiornato":0,"progetti":{},"x":"\ud83d\u0041"})"},
      {"surrogato basso da solo", R"({"aggiornato":0,"progetti":{},"x":"\ude00"})"},
      {"escape ignoto", R"({"aggiornato":0,"progetti":{},"x":"\q"})"},
      {"esadecimale corto", R"({"aggiornato":0,"progetti":{},"x":"\u12"})"},
      {"nul con escape", R"({"aggiornato":0,"progetti":{},"x":"a\u0000b"})"},
      {"carattere di controllo", "{\"aggiornato\":0,\"progetti\":{},\"x\":\"a\tb\"}"},
      {"utf-8 lungo a torto", "{\"aggiornato\":0,\"progetti\":{},\"x\":\"\xC0\x80\"}"},
      {"surrogato in utf-8", "{\"aggiornato\":0,\"progetti\":{},\"x\":\"\xED\xA0\x80\"}"},
      {"oltre U+10FFFF", "{\"aggiornato\":0,\"progetti\":{},\"x\":\"\xF4\x90\x80\x80\"}"},
      {"utf-8 valido", "{\"aggiornato\":0,\"progetti\":{},\"x\":\"\xC3\xA8\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"}"},
      {"sequenza troncata", "{\"aggiornato\":0,\"progetti\":{},\"x\":\"\xE2\x82\"}"},
      // Structure.
      {"annidato a fondo in una chiave ignota",
       R"({"aggiornato":0,"progetti":{},"x":)" + std::string(10000, '[') + std::string(10000, ']') + "}"},
      {"annidato e non chiuso", R"({"aggiornato":0,"progetti":{},"x":)" + std::string(100, '[') + "}"},
      {"parentesi scambiate", R"({"aggiornato":0,"progetti":{},"x":[}]})"},
      {"virgola in coda", R"({"aggiornato":0,"progetti":{},})"},
      {"virgola in coda nella lista", R"({"aggiornato":0,"progetti":{},"x":[1,]})"},
      {"due punti mancanti", R"({"aggiornato" 0,"progetti":{}})"},
      {"chiave non stringa", R"({aggiornato:0,"progetti":{}})"},
      {"spazi intorno", " \t\r\n{ \"aggiornato\" : 0 , \"progetti\" : { } } \n"},
      {"testo dopo", R"({"aggiornato":0,"progetti":{}} x)"},
      {"due valori", R"({"aggiornato":0,"progetti":{}}{})"},
      {"nul dopo", std::string(R"({"aggiornato":0,"progetti":{}})") + '\0' + "x"},
      {"nul al posto di un valore", std::string(R"({"aggiornato":)") + '\0'},
      {"letterale storpiato", R"({"aggiornato":0,"progetti":{},"x":tru})"},
      {"commento", R"({"aggiornato":0,"progetti":{}} // no)"},
      {"numero in testa", "12"},
      {"solo spazi", "  "},
  };
  for (const auto& [nome, testo] : casi) {
    SCOPED_TRACE(nome);
    EXPECT_EQ(decodificaRegistro(testo), Riferimento::decodificaRegistro(testo)) << testo.substr(0, 200);
  }
}
