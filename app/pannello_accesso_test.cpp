#include "app/pannello_accesso.h"

#include "app/pannello.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

const std::string gettone = std::string(64, 'a');

Accesso::Attese attese() { return {7555, gettone, 1000}; }

// A request from the panel's own page, which passes; each case below spoils
// one part of it.
Accesso::Domanda buona(std::string metodo = "GET", std::string percorso = "/stato") {
  Accesso::Domanda d;
  d.metodo = std::move(metodo);
  d.percorso = std::move(percorso);
  d.host = {"127.0.0.1:7555"};
  d.biscotti = {"altro=1; drumo_pannello_7555=" + gettone};
  if (d.metodo == "POST") {
    d.origine = {"http://127.0.0.1:7555"};
    d.tipo = {"application/json"};
    d.lunghezza = {"20"};
  }
  return d;
}

// One spoilt request and the status it must get.
struct Caso {
  const char* nome;
  std::function<void(Accesso::Domanda&)> cambia;
  int atteso;
};

// Each case spoils the good request `base` and is decided on its own.
void decidiOgni(const std::vector<Caso>& casi, const Accesso::Domanda& base) {
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Accesso::Domanda d = base;
    c.cambia(d);
    EXPECT_EQ(Accesso::decidi(d, attese()).stato, c.atteso);
  }
}

TEST(PannelloAccesso, OgniRifiutoHaLaSuaRagione) {
  const std::vector<Caso> casi = {
      {"la pagina stessa", [](auto&) {}, 0},
      {"localhost è il nostro nome", [](auto& d) { d.host = {"localhost:7555"}; }, 0},
      // A rebound DNS name points at us but names itself.
      {"host di un altro sito", [](auto& d) { d.host = {"cattivo.example:7555"}; }, 403},
      {"host senza porta", [](auto& d) { d.host = {"127.0.0.1"}; }, 403},
      {"host con un'altra porta", [](auto& d) { d.host = {"127.0.0.1:7556"}; }, 403},
      {"nessun host", [](auto& d) { d.host.clear(); }, 403},
      // A second Host must not let a proxy and us read different ones.
      {"due host", [](auto& d) { d.host = {"127.0.0.1:7555", "cattivo.example"}; }, 403},
      {"senza gettone", [](auto& d) { d.biscotti.clear(); }, 403},
      {"gettone sbagliato", [](auto& d) { d.biscotti = {"drumo_pannello_7555=" + std::string(64, 'b')}; }, 403},
      {"gettone troncato", [](auto& d) { d.biscotti = {"drumo_pannello_7555=" + gettone.substr(1)}; }, 403},
      // Another panel's cookie on the same machine is not ours.
      {"biscotto di un'altra porta", [](auto& d) { d.biscotti = {"drumo_pannello_7556=" + gettone}; }, 403},
      {"gettone nell'indirizzo",
       [](auto& d) {
         d.biscotti.clear();
         d.gettone = gettone;
       },
       0},
      {"gettone nell'indirizzo sbagliato",
       [](auto& d) {
         d.biscotti.clear();
         d.gettone = "x";
       },
       403},
      // Without the token nothing is told, not even which paths exist.
      {"senza gettone su una via che non c'è",
       [](auto& d) {
         d.biscotti.clear();
         d.percorso = "/nulla";
       },
       403},
      {"via che non c'è", [](auto& d) { d.percorso = "/nulla"; }, 404},
      {"un'azione per GET", [](auto& d) { d.percorso = "/azione/guardia"; }, 405},
      {"la pagina per POST", [](auto& d) { d.metodo = "POST"; }, 405},
      {"HEAD", [](auto& d) { d.metodo = "HEAD"; }, 405},
      {"un corpo su una GET", [](auto& d) { d.lunghezza = {"5"}; }, 400},
      {"un corpo a pezzi su una GET", [](auto& d) { d.aPezzi = true; }, 411},
      // A page on another port of this machine is the same site: its
      // browser sends our cookie along, and names the page it comes from.
      {"uno stream da un'altra porta della macchina",
       [](auto& d) {
         d.percorso = "/eventi";
         d.origine = {"http://127.0.0.1:8080"};
       },
       403},
      {"lo stato da un altro sito", [](auto& d) { d.origine = {"http://cattivo.example"}; }, 403},
      {"una GET che nomina la nostra pagina", [](auto& d) { d.origine = {"http://localhost:7555"}; }, 0},
      // An image of such a page names no origin; its browser still says
      // which site asks.
      {"uno stream come immagine di un'altra porta",
       [](auto& d) {
         d.percorso = "/eventi";
         d.sito = {"same-site"};
       },
       403},
      {"lo stato per un altro sito", [](auto& d) { d.sito = {"cross-site"}; }, 403},
      {"lo stato per la nostra pagina", [](auto& d) { d.sito = {"same-origin"}; }, 0},
      {"lo stato chiesto a mano", [](auto& d) { d.sito = {"none"}; }, 0},
      // A link elsewhere may open the page, with the token in its address.
      {"la pagina da un link altrove",
       [](auto& d) {
         d.percorso = "/";
         d.sito = {"cross-site"};
       },
       0},
  };
  decidiOgni(casi, buona());
}

TEST(PannelloAccesso, LeAzioniSoloDallaNostraPagina) {
  const std::vector<Caso> casi = {
      {"dalla pagina", [](auto&) {}, 0},
      // Scripts and curl send no Origin: the token is what they need.
      {"senza origine", [](auto& d) { d.origine.clear(); }, 0},
      {"dalla pagina come localhost", [](auto& d) { d.origine = {"http://localhost:7555"}; }, 0},
      {"da un altro sito", [](auto& d) { d.origine = {"http://cattivo.example"}; }, 403},
      {"da un'altra porta della macchina", [](auto& d) { d.origine = {"http://127.0.0.1:8080"}; }, 403},
      // Sandboxed frames and file pages send "null".
      {"origine null", [](auto& d) { d.origine = {"null"}; }, 403},
      {"https del nostro nome", [](auto& d) { d.origine = {"https://127.0.0.1:7555"}; }, 403},
      {"due origini", [](auto& d) { d.origine = {"http://127.0.0.1:7555", "http://cattivo.example"}; }, 403},
      {"dalla nostra pagina per il browser", [](auto& d) { d.sito = {"same-origin"}; }, 0},
      {"da un'altra porta per il browser", [](auto& d) { d.sito = {"same-site"}; }, 403},
      // A form of another site can send these without asking first.
      {"un modulo", [](auto& d) { d.tipo = {"application/x-www-form-urlencoded"}; }, 415},
      {"testo", [](auto& d) { d.tipo = {"text/plain"}; }, 415},
      {"senza tipo", [](auto& d) { d.tipo.clear(); }, 415},
      {"JSON con charset", [](auto& d) { d.tipo = {"Application/JSON; charset=utf-8"}; }, 0},
      {"al limite", [](auto& d) { d.lunghezza = {"1000"}; }, 0},
      {"oltre il limite", [](auto& d) { d.lunghezza = {"1001"}; }, 413},
      {"lunghezza enorme", [](auto& d) { d.lunghezza = {"99999999999999999999999"}; }, 413},
      {"lunghezza negativa", [](auto& d) { d.lunghezza = {"-1"}; }, 400},
      {"lunghezza non numerica", [](auto& d) { d.lunghezza = {"12abc"}; }, 400},
      {"lunghezza vuota", [](auto& d) { d.lunghezza = {""}; }, 400},
      // Two lengths let two readers of the stream disagree on where it ends.
      {"due lunghezze", [](auto& d) { d.lunghezza = {"20", "20"}; }, 400},
      // A body in pieces could grow without end before its size is known.
      {"a pezzi",
       [](auto& d) {
         d.lunghezza.clear();
         d.aPezzi = true;
       },
       411},
      {"un'azione senza nome", [](auto& d) { d.percorso = "/azione/"; }, 404},
      {"un'azione in una sottocartella", [](auto& d) { d.percorso = "/azione/a/b"; }, 404},
  };
  decidiOgni(casi, buona("POST", "/azione/guardia"));
}

TEST(PannelloAccesso, IlGettoneNellIndirizzoDiventaBiscotto) {
  Accesso::Domanda d = buona("GET", "/");
  d.biscotti.clear();
  d.gettone = gettone;
  EXPECT_EQ(Accesso::decidi(d, attese()), (Accesso::Verdetto{0, true}));
  d.biscotti = {"drumo_pannello_7555=" + gettone};
  EXPECT_EQ(Accesso::decidi(d, attese()), (Accesso::Verdetto{0, false}));
  // Refused requests never get the cookie.
  d.host = {"cattivo.example"};
  EXPECT_EQ(Accesso::decidi(d, attese()), (Accesso::Verdetto{403, false}));

  const std::string valore = Accesso::biscotto(7555, gettone);
  EXPECT_NE(valore.find("HttpOnly"), std::string::npos);
  EXPECT_NE(valore.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(valore.rfind("drumo_pannello_7555=" + gettone + ";", 0), 0u);
}

TEST(PannelloAccesso, SenzaGettoneDelServerNessunoPassa) {
  // A server that could not read the random source has an empty token: an
  // empty cookie must not match it.
  Accesso::Domanda d = buona();
  d.biscotti = {"drumo_pannello_7555="};
  EXPECT_EQ(Accesso::decidi(d, {7555, "", 1000}).stato, 403);
}

TEST(PannelloAccesso, BiscottiLetti) {
  struct Caso {
    const char* intestazione;
    std::optional<std::string> atteso;
  };
  const std::vector<Caso> casi = {
      {"a=1", "1"},
      {"x=2; a=1", "1"},
      {"x=2;a=1 ", "1"},        // no space after the semicolon, one after the value
      {"aa=1; a=3", "3"},       // a name that only begins with ours is another cookie
      {"b=a=1", std::nullopt},  // "a=" inside another cookie's value
      {"", std::nullopt},
      {"a", std::nullopt},
      {"a=", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.intestazione);
    EXPECT_EQ(Accesso::valoreBiscotto(c.intestazione, "a"), c.atteso);
  }
}

TEST(PannelloAccesso, GettoniNuoviLunghiEDiversi) {
  std::set<std::string> visti;
  for (int i = 0; i < 20; ++i) {
    std::string g = Accesso::nuovoGettone();
    ASSERT_EQ(g.size(), 64u);  // 256 bits
    EXPECT_EQ(g.find_first_not_of("0123456789abcdef"), std::string::npos);
    visti.insert(g);
  }
  EXPECT_EQ(visti.size(), 20u);
}

TEST(PannelloAccesso, IlGettoneSoloSulTerminale) {
  const std::string indirizzo = "http://127.0.0.1:7555/?t=" + gettone;
  EXPECT_EQ(lineaPannello(indirizzo, true), "Drumo: il pannello è su " + indirizzo);
  const std::string altrove = lineaPannello(indirizzo, false);
  EXPECT_EQ(altrove.find(gettone), std::string::npos);
  EXPECT_EQ(altrove.rfind("Drumo: il pannello è su http://127.0.0.1:7555/: ", 0), 0u) << altrove;
}

}  // namespace
