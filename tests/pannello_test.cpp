// The panel's HTTP interface against the real DrumoApp: refusals first
// (no token, a foreign Host, another site's POST, an oversized body), then
// each action against the command that does the same, then the address
// file, the port and DrumoApp apri. Plain requests over a socket, so every
// header is exactly what the test wrote.
#include "core/impostazioni.h"
#include "core/json.h"
#include "core/registro.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Supporto::citato;

struct Risposta {
  int stato = 0;
  std::string testa;  // the status line and headers, as sent
  std::string corpo;
  bool haIntestazione(const std::string& nome) const {
    std::string t = testa, n = nome + ":";
    for (auto& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : n) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t.find("\r\n" + n) != std::string::npos;
  }
};

int collega(int porta) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// Sends the bytes as they are and reads the answer until the server closes,
// or until `basta` says enough has come (an event stream never closes).
Risposta chiedi(int porta, const std::string& richiesta, std::function<bool(const std::string&)> basta = nullptr) {
  Risposta r;
  int s = collega(porta);
  if (s < 0) return r;
  size_t inviati = 0;
  while (inviati < richiesta.size()) {
    ssize_t n = send(s, richiesta.data() + inviati, richiesta.size() - inviati, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may answer and close before reading all of it
    inviati += size_t(n);
  }
  std::string tutto;
  char buf[8192];
  const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < fine) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    tutto.append(buf, size_t(n));
    if (basta && basta(tutto)) break;
  }
  close(s);
  size_t testa = tutto.find("\r\n\r\n");
  if (tutto.rfind("HTTP/1.1 ", 0) != 0 || testa == std::string::npos) return r;
  r.stato = std::stoi(tutto.substr(9, 3));
  r.testa = tutto.substr(0, testa + 2);
  r.corpo = tutto.substr(testa + 4);
  return r;
}

// The port of a socket bound to 127.0.0.1, held while the object lives.
struct PortaOccupata {
  int s = -1;
  int porta = 0;
  PortaOccupata() {
    s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 1);
    socklen_t l = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    porta = ntohs(a.sin_port);
  }
  ~PortaOccupata() { close(s); }
};

class Pannello : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  Supporto::CartellaTemporanea attrezzi;
  Supporto::Repo repo;
  std::map<std::string, std::string> env = Supporto::ambienteDrumoConAutore(casa.percorso());
  std::unique_ptr<Supporto::Sfondo> corri;
  std::string uscita;  // where DrumoApp writes what it prints
  std::string indirizzo, gettone;
  int porta = 0;

  void SetUp() override {
    uscita = attrezzi / "uscita.txt";
    Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
  }
  void TearDown() override { ferma(); }

  // Starts DrumoApp corri with the arguments; waits for its address.
  void avvia(std::vector<std::string> argomenti = {"--porta", "0"}) {
    std::filesystem::remove(casa / "pannello.url");
    std::vector<std::string> parole = {DRUMO_APP_BIN, "corri", "--ogni", "0.3"};
    parole.insert(parole.end(), argomenti.begin(), argomenti.end());
    corri = std::make_unique<Supporto::Sfondo>(parole, repo.radice(), env, uscita, uscita);
    for (int i = 0; i < 300 && indirizzo.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::string t = Supporto::leggi(casa / "pannello.url");
      if (!t.empty() && t.back() == '\n') indirizzo = t.substr(0, t.size() - 1);
    }
    ASSERT_FALSE(indirizzo.empty()) << Supporto::leggi(uscita);
    const std::string inizio = "http://127.0.0.1:";
    ASSERT_EQ(indirizzo.rfind(inizio, 0), 0u) << indirizzo;
    const size_t t = indirizzo.find("/?t=");
    ASSERT_NE(t, std::string::npos);
    porta = std::stoi(indirizzo.substr(inizio.size(), t - inizio.size()));
    gettone = indirizzo.substr(t + 4);
  }

  // Stops DrumoApp with the signal; its exit status.
  int ferma(int segnale = SIGTERM) {
    if (!corri) return -1;
    const int stato = corri->ferma(segnale);
    corri.reset();
    return stato;
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(porta); }
  std::string biscotto() const { return "drumo_pannello_" + std::to_string(porta) + "=" + gettone; }

  // A request as the panel's page sends it; `extra` adds or, with an empty
  // value, drops a header.
  std::string richiesta(const std::string& metodo, const std::string& via, const std::string& corpo = "",
                        std::map<std::string, std::string> extra = {}) const {
    std::map<std::string, std::string> h = {{"Host", host()}, {"Cookie", biscotto()}, {"Connection", "close"}};
    if (metodo == "POST") {
      h["Origin"] = "http://" + host();
      h["Content-Type"] = "application/json";
      h["Content-Length"] = std::to_string(corpo.size());
    }
    for (auto& [k, v] : extra) h[k] = v;
    std::string r = metodo + " " + via + " HTTP/1.1\r\n";
    for (auto& [k, v] : h)
      if (!v.empty()) r += k + ": " + v + "\r\n";
    return r + "\r\n" + corpo;
  }

  Risposta azione(const std::string& nome, Json corpo) {
    corpo["progetto"] = repo.radice();
    return chiedi(porta, richiesta("POST", "/azione/" + nome, corpo.dump()));
  }

  Supporto::Esito app(const std::string& argomenti, const std::string& dove = "") {
    return Supporto::esegui(std::string(DRUMO_APP_BIN) + " " + argomenti, dove.empty() ? repo.radice() : dove, "",
                            env);
  }
  Supporto::Esito drumo(const std::string& argomenti, const std::string& dove) {
    return Supporto::esegui(std::string(DRUMO_BIN) + " " + argomenti, dove, "", env);
  }
  Json config() { return JsonTesto::analizza(Supporto::leggi(casa / "config.json")).value_or(Json::object()); }
};

bool eventoStato(const std::string& s) { return s.find("event: stato\ndata: ") != std::string::npos && s.find("}\n\n") != std::string::npos; }

TEST_F(Pannello, OgniViaSenzaGettoneHa403ENientAltro) {
  avvia();
  struct Caso {
    std::string metodo, via, corpo;
    int conGettone;
  };
  const std::vector<Caso> casi = {
      {"GET", "/", "", 200},
      {"GET", "/pannello.css", "", 200},
      {"GET", "/pannello.js", "", 200},
      {"GET", "/stato", "", 200},
      {"GET", "/eventi", "", 200},
      {"GET", "/consegna?progetto=" + repo.radice(), "", 200},
      {"GET", "/modifiche?progetto=" + repo.radice() + "&ramo=nessuno", "", 404},
      {"GET", "/terminale?progetto=" + repo.radice() + "&ramo=nessuno", "", 404},
      {"POST", "/azione/spesa", R"({"progetto":")" + repo.radice() + R"(","dollari":0})", 200},
      {"GET", "/nulla", "", 404},
      {"GET", "/azione/spesa", "", 405},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.metodo + " " + c.via);
    auto senza = chiedi(porta, richiesta(c.metodo, c.via, c.corpo, {{"Cookie", ""}}));
    EXPECT_EQ(senza.stato, 403);
    EXPECT_EQ(senza.corpo, "Vietato.\n");
    EXPECT_FALSE(senza.haIntestazione("Set-Cookie"));
    // A wrong token is no token.
    auto sbagliato = chiedi(porta, richiesta(c.metodo, c.via, c.corpo,
                                             {{"Cookie", "drumo_pannello_" + std::to_string(porta) + "=" +
                                                             std::string(gettone.size(), '0')}}));
    EXPECT_EQ(sbagliato.stato, 403);
    auto con = chiedi(porta, richiesta(c.metodo, c.via, c.corpo), eventoStato);
    EXPECT_EQ(con.stato, c.conGettone) << con.corpo;
  }
  // The address's token sets the cookie, HttpOnly and SameSite=Strict.
  auto pagina = chiedi(porta, richiesta("GET", "/?t=" + gettone, "", {{"Cookie", ""}}));
  EXPECT_EQ(pagina.stato, 200);
  EXPECT_NE(pagina.testa.find("Set-Cookie: " + biscotto() + "; Path=/; HttpOnly; SameSite=Strict"), std::string::npos)
      << pagina.testa;
  EXPECT_NE(pagina.corpo.find("<html lang=\"it\">"), std::string::npos);
}

TEST_F(Pannello, HostStranoOAltraOrigineNonToccanoNiente) {
  avvia();
  const std::string prima = Supporto::leggi(casa / "config.json");
  const std::string spegni = R"({"progetto":")" + repo.radice() + R"(","acceso":false})";
  struct Caso {
    const char* nome;
    std::map<std::string, std::string> intestazioni;
    int atteso;
  };
  const std::vector<Caso> casi = {
      // A page of another site whose name now points at 127.0.0.1.
      {"host di un altro sito", {{"Host", "cattivo.example:" + std::to_string(porta)}}, 403},
      {"host senza porta", {{"Host", "127.0.0.1"}}, 403},
      {"senza host", {{"Host", ""}}, 403},
      // Another site's page posting to us: its browser names its origin.
      {"altra origine", {{"Origin", "http://cattivo.example"}}, 403},
      {"origine null", {{"Origin", "null"}}, 403},
      // A form can be posted across sites without asking; JSON cannot.
      {"modulo", {{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {"testo", {{"Content-Type", "text/plain"}}, 415},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto r = chiedi(porta, richiesta("POST", "/azione/guardia", spegni, c.intestazioni));
    EXPECT_EQ(r.stato, c.atteso) << r.corpo;
    EXPECT_EQ(Supporto::leggi(casa / "config.json"), prima);
  }
  // Two Host headers: a proxy and we could read different ones.
  std::string doppio = richiesta("GET", "/stato");
  doppio.insert(doppio.find("\r\n") + 2, "Host: cattivo.example\r\n");
  EXPECT_EQ(chiedi(porta, doppio).stato, 403);
  // A page on another port of this machine is the same site and gets our
  // cookie sent along; its origin keeps it off the event streams.
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/eventi", "", {{"Origin", "http://127.0.0.1:8080"}})).stato, 403);
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/eventi", "", {{"Sec-Fetch-Site", "same-site"}})).stato, 403);
  // localhost is our name too, and a request without Origin (a script) passes.
  auto r = chiedi(porta, richiesta("POST", "/azione/guardia", spegni,
                                   {{"Host", "localhost:" + std::to_string(porta)}, {"Origin", ""}}));
  EXPECT_EQ(r.stato, 200) << r.corpo;
  EXPECT_EQ(config()["progetti"][repo.radice()]["guardia"], false);
}

TEST_F(Pannello, RichiesteGrandiOStorteHannoUn4xxEIlServerResta) {
  avvia();
  const std::string R = repo.radice();
  struct Caso {
    const char* nome;
    std::string richiesta;
    int atteso;
  };
  const std::vector<Caso> casi = {
      // Announced too big: refused before a byte of the body is read.
      {"dieci megabyte annunciati", richiesta("POST", "/azione/spesa", "", {{"Content-Length", "10485760"}}), 413},
      // A body in pieces has no size to check before reading it.
      {"corpo a pezzi",
       richiesta("POST", "/azione/spesa", "", {{"Content-Length", ""}, {"Transfer-Encoding", "chunked"}}) +
           "4\r\n{}  \r\n0\r\n\r\n",
       411},
      {"lunghezza storta", richiesta("POST", "/azione/spesa", "", {{"Content-Length", "12x"}}), 400},
      {"non JSON", richiesta("POST", "/azione/spesa", "{spesa"), 400},
      {"JSON non oggetto", richiesta("POST", "/azione/spesa", "[1]"), 400},
      {"campo mancante", richiesta("POST", "/azione/spesa", R"({"progetto":")" + R + R"("})"), 400},
      {"campo del tipo sbagliato", richiesta("POST", "/azione/spesa", R"({"progetto":")" + R + R"(","dollari":"3"})"),
       400},
      {"ramo vuoto", richiesta("POST", "/azione/libera", R"({"progetto":")" + R + R"(","ramo":""})"), 400},
      {"azione che non c'è", richiesta("POST", "/azione/cancellaTutto", R"({"progetto":")" + R + R"("})"), 404},
      // Only the projects Drumo watches can be acted on.
      {"progetto non guardato", richiesta("POST", "/azione/guardia", R"({"progetto":"/etc","acceso":true})"), 404},
      {"consegna di un progetto non guardato", richiesta("GET", "/consegna?progetto=/etc"), 404},
      {"riga di richiesta storta", "PRENDI\r\n\r\n", 400},
  };
  const std::string prima = Supporto::leggi(casa / "config.json");
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(chiedi(porta, c.richiesta).stato, c.atteso);
  }
  EXPECT_EQ(Supporto::leggi(casa / "config.json"), prima);
  EXPECT_FALSE(Supporto::esiste(casa / "spese.json"));
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/stato")).stato, 200);
}

// Each action of the panel leaves the files exactly as the command a person
// or an agent would run for it.
TEST_F(Pannello, OgniAzioneFaQuelloCheFaIlSuoComando) {
  const std::string R = repo.radice();
  const std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "a\n", uno);
  avvia();
  struct Caso {
    const char* nome;
    std::function<void()> prepara;
    std::string azione;
    Json corpo;
    std::function<Supporto::Esito()> comando;
    std::string file;
  };
  const std::vector<Caso> casi = {
      {"guardia spenta", [] {}, "guardia", {{"acceso", false}}, [&] { return app("lascia " + citato(R)); },
       "config.json"},
      {"guardia accesa",
       [&] { Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + R + R"(": {"budget": 3}}, "altro": 1})"); },
       "guardia", {{"acceso", true}}, [&] { return app("guarda " + citato(R)); }, "config.json"},
      {"fuori dalla coda", [&] { ASSERT_EQ(drumo("pronto " + citato("fatto"), uno).stato, 0); }, "ritira",
       {{"ramo", "agente-1"}}, [&] { return drumo("annulla", uno); }, "pronti.json"},
      {"file liberati", [&] { ASSERT_EQ(drumo("prenota src/ LEGGIMI.md", uno).stato, 0); }, "libera",
       {{"ramo", "agente-1"}}, [&] { return drumo("libera", uno); }, "prenotazioni.json"},
      {"spesa", [] {}, "spesa", {{"dollari", 2.5}}, [&] { return app("spesa " + citato(R) + " 2.5"); },
       "spese.json"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + R + R"(": {"guardia": true}}})");
    c.prepara();
    const std::string config = Supporto::leggi(casa / "config.json");
    const std::string prima = Supporto::leggi(casa / c.file);
    auto r = azione(c.azione, c.corpo);
    ASSERT_EQ(r.stato, 200) << r.corpo;
    auto risposta = JsonTesto::analizza(r.corpo).value_or(Json::object());
    EXPECT_EQ(risposta.value("stato", -1), 0) << r.corpo;
    const std::string dalPannello = Supporto::leggi(casa / c.file);
    EXPECT_NE(dalPannello, prima);

    Supporto::scrivi(casa / "config.json", config);
    Supporto::scrivi(casa / c.file, prima);
    if (prima.empty()) std::filesystem::remove(casa / c.file);
    auto comando = c.comando();
    EXPECT_EQ(comando.stato, 0) << comando.out;
    EXPECT_EQ(Supporto::leggi(casa / c.file), dalPannello);
    // The panel shows the command's own message, its first line at least.
    EXPECT_EQ(risposta.value("testo", "").substr(0, risposta.value("testo", "").find('\n')),
              comando.out.substr(0, comando.out.find('\n')));
  }
}

// The form shows four rules; those it does not show stay as the file has them.
TEST_F(Pannello, LeRegoleCheIlModuloNonMostraRestano) {
  Supporto::scrivi(repo.radice() + "/drumo.toml", "distruttivi = true\nparallelo = 3\nbudget = 5\n");
  avvia();
  auto r = azione("regole", {{"verifica", "make"}, {"riservati", Json::array()}, {"protetti", Json::array()}, {"budget", 9}});
  ASSERT_EQ(r.stato, 200) << r.corpo;
  const Regole letto = RegoleFile::leggi(Supporto::leggi(repo.radice() + "/drumo.toml"));
  EXPECT_EQ(letto.distruttivi, true);
  EXPECT_EQ(letto.parallelo, 3);
  EXPECT_EQ(letto.budget, 9);
  EXPECT_EQ(letto.verifica, "make");
}

TEST_F(Pannello, RegoleInDrumoTomlEInConfig) {
  avvia();
  auto r = azione("regole", {{"verifica", "make \"test\""},
                             {"riservati", {"npm test", "make db"}},
                             {"protetti", {"release"}},
                             {"budget", 20}});
  ASSERT_EQ(r.stato, 200) << r.corpo;
  EXPECT_EQ(Supporto::leggi(repo.radice() + "/drumo.toml"),
            "# Regole di Drumo per questo progetto. Valgono per chiunque lo apra con Drumo.\n\n"
            "verifica = \"make 'test'\"    # si lancia dopo ogni unione\n"
            "riservati = [\"npm test\", \"make db\"]    # comandi da lanciare uno alla volta\n"
            "protetti = [\"release\"]    # rami che non si potano\n"
            "budget = 20.0    # dollari al giorno\n");
  Json voce = config()["progetti"][repo.radice()];
  EXPECT_EQ(voce["guardia"], true);  // the rest of the entry stays
  EXPECT_EQ(voce["verifica"], "make \"test\"");
  EXPECT_EQ(voce["budget"], 20);

  // What the rules file cannot hold changes nothing.
  const std::string toml = Supporto::leggi(repo.radice() + "/drumo.toml");
  for (Json storto : {Json{{"verifica", "a\nb"}, {"riservati", Json::array()}, {"protetti", Json::array()}, {"budget", 0}},
                      Json{{"verifica", ""}, {"riservati", {""}}, {"protetti", Json::array()}, {"budget", 0}},
                      Json{{"verifica", ""}, {"riservati", Json::array()}, {"protetti", Json::array()}, {"budget", -1}}}) {
    SCOPED_TRACE(storto.dump());
    auto rifiuto = azione("regole", storto);
    ASSERT_EQ(rifiuto.stato, 200);
    EXPECT_EQ(JsonTesto::analizza(rifiuto.corpo).value_or(Json::object()).value("stato", -1), 1);
    EXPECT_EQ(Supporto::leggi(repo.radice() + "/drumo.toml"), toml);
  }
}

TEST_F(Pannello, GuardiaGitMetteEToglieIGanci) {
  avvia();
  const std::string gancio = repo.radice() + "/.git/hooks/pre-push";
  ASSERT_EQ(azione("guardiaGit", {{"acceso", true}}).stato, 200);
  EXPECT_EQ(config()["progetti"][repo.radice()]["guardiaGit"], true);
  EXPECT_NE(Supporto::leggi(gancio).find("# drumo-guardia"), std::string::npos);
  ASSERT_EQ(azione("guardiaGit", {{"acceso", false}}).stato, 200);
  EXPECT_EQ(config()["progetti"][repo.radice()]["guardiaGit"], false);
  EXPECT_FALSE(Supporto::esiste(gancio));
}

// A branch that failed its verification is tried again, and delivering
// moves the trunk onto the collection, as DrumoApp consegna does.
TEST_F(Pannello, RiprovaEConsegna) {
  const std::string R = repo.radice();
  Supporto::scrivi(R + "/drumo.toml", "verifica = \"test ! -f rotto.txt\"\n");
  repo.git("add drumo.toml");
  repo.git("commit -q -m regole");
  const std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2");
  repo.commit("a.txt", "a\n", uno);
  repo.commit("rotto.txt", "x\n", due);
  ASSERT_EQ(drumo("pronto uno", uno).stato, 0);
  ASSERT_EQ(drumo("pronto due", due).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  auto prima = leggiRegistro(casa / "registro.json");
  ASSERT_TRUE(prima && prima->progetti.at(R).verifica);
  const double quando = prima->progetti.at(R).verifica->quando;
  EXPECT_EQ(prima->progetti.at(R).raccolta, std::vector<std::string>{"agente-1"});

  avvia();
  auto r = azione("riprova", {{"ramo", "agente-2"}});
  ASSERT_EQ(r.stato, 200);
  EXPECT_NE(r.corpo.find("riprovo a unire agente-2"), std::string::npos) << r.corpo;
  // The next pass ran the verification again.
  bool riprovato = false;
  for (int i = 0; i < 300 && !riprovato; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reg = leggiRegistro(casa / "registro.json");
    riprovato = reg && reg->progetti.count(R) && reg->progetti.at(R).verifica &&
                reg->progetti.at(R).verifica->quando > quando;
  }
  EXPECT_TRUE(riprovato);
  EXPECT_EQ(JsonTesto::analizza(azione("riprova", {{"ramo", "agente-1"}}).corpo).value_or(Json()).value("stato", -1),
            1);

  auto anteprima = chiedi(porta, richiesta("GET", "/consegna?progetto=" + R));
  ASSERT_EQ(anteprima.stato, 200);
  EXPECT_NE(anteprima.corpo.find("\"tronco\":\"main\""), std::string::npos) << anteprima.corpo;
  // The collection's changes against the trunk, file by file.
  const Json modifiche = JsonTesto::analizza(anteprima.corpo).value_or(Json::object())["modifiche"];
  ASSERT_EQ(modifiche["file"].size(), 1u) << anteprima.corpo;
  EXPECT_EQ(modifiche["file"][0]["file"], "a.txt");
  // Read at the tip the preview shows, the one a confirmation delivers.
  EXPECT_EQ(modifiche["comando"],
            "git diff main..." + JsonTesto::analizza(anteprima.corpo).value_or(Json::object()).value("punta", ""));
  EXPECT_NE(anteprima.corpo.find(" a.txt"), std::string::npos) << anteprima.corpo;
  EXPECT_NE(anteprima.corpo.find("\"altri\":false"), std::string::npos) << anteprima.corpo;
  EXPECT_NE(anteprima.corpo.find("\"rifiuto\":null"), std::string::npos) << anteprima.corpo;
  // The preview runs the delivery's checks: an unsaved trunk is said, not offered.
  Supporto::scrivi(R + "/appunti.md", "a metà\n");
  repo.git("add appunti.md");
  auto fermata = JsonTesto::analizza(chiedi(porta, richiesta("GET", "/consegna?progetto=" + R)).corpo).value_or(Json());
  EXPECT_EQ(fermata["rifiuto"], "Drumo: il tronco main ha modifiche non salvate in " + R +
                                    ": salvale o mettile da parte, poi riprova.");
  repo.git("reset -q");
  std::filesystem::remove(R + "/appunti.md");
  // The confirmation delivered whatever the collection named by then, not
  // what it showed: a collection that moved after the preview is refused.
  const std::string mostrata = JsonTesto::analizza(anteprima.corpo).value_or(Json::object()).value("punta", "");
  EXPECT_EQ(mostrata + "\n", repo.git("rev-parse drumo/raccolta"));
  const std::string tronco = repo.git("rev-parse main");
  repo.git("update-ref refs/heads/drumo/raccolta " + repo.git("commit-tree -p " + mostrata + " -m altro " + mostrata +
                                                             "^{tree}"));
  auto mossa = azione("consegna", {{"punta", mostrata}});
  EXPECT_NE(mossa.corpo.find("Drumo: la raccolta è cambiata dopo l'anteprima: non la consegno."), std::string::npos)
      << mossa.corpo;
  EXPECT_EQ(repo.git("rev-parse main"), tronco);
  repo.git("update-ref refs/heads/drumo/raccolta " + mostrata);
  auto consegnata = azione("consegna", {{"punta", mostrata}});
  EXPECT_NE(consegnata.corpo.find("Drumo: main ora contiene la raccolta con agente-1."), std::string::npos)
      << consegnata.corpo;
  EXPECT_EQ(repo.git("rev-parse main"), mostrata + "\n");
}

// A session's changes: only of a branch the registry names, of a watched
// project; the branch's diff and its worktree's uncommitted changes apart.
TEST_F(Pannello, LeModificheDiUnaSessione) {
  const std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "prima\n", uno);
  Supporto::scrivi(uno + "/a.txt", "dopo\n");
  ASSERT_EQ(app("una-volta").stato, 0);
  avvia();
  const std::string R = repo.radice();
  struct Caso {
    std::string via;
    int stato;
  };
  const std::vector<Caso> rifiuti = {
      {"/modifiche?progetto=/etc&ramo=agente-1", 404},
      {"/modifiche?progetto=" + R, 404},
      {"/modifiche?progetto=" + R + "&ramo=--output=/tmp/x", 404},
      {"/modifiche?progetto=" + R + "&ramo=main", 404},  // the clean trunk is no session
  };
  for (const auto& c : rifiuti) {
    SCOPED_TRACE(c.via);
    EXPECT_EQ(chiedi(porta, richiesta("GET", c.via)).stato, c.stato);
  }
  auto r = chiedi(porta, richiesta("GET", "/modifiche?progetto=" + R + "&ramo=agente-1"));
  ASSERT_EQ(r.stato, 200) << r.corpo;
  const Json v = JsonTesto::analizza(r.corpo).value_or(Json::object());
  EXPECT_EQ(v["ramo"], "agente-1");
  ASSERT_EQ(v["file"].size(), 1u) << r.corpo;
  EXPECT_EQ(v["file"][0]["come"], "nuovo");
  EXPECT_EQ(v["nonSalvate"]["file"][0]["righe"].back()["testo"], "dopo");
}

// The agent's own session from the panel: only for a branch a session of the
// project is on, one line at a time; without a session it says so.
TEST_F(Pannello, IlTerminaleDellAgente) {
  const std::string uno = repo.worktree("agente-1");
  ASSERT_EQ(app("una-volta").stato, 0);
  avvia();
  const std::string R = repo.radice();
  auto r = chiedi(porta, richiesta("GET", "/terminale?progetto=" + R + "&ramo=agente-1"));
  ASSERT_EQ(r.stato, 200) << r.corpo;
  const Json v = JsonTesto::analizza(r.corpo).value_or(Json::object());
  EXPECT_EQ(v["attivo"], false);
  EXPECT_EQ(v["righe"], Json::array());
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/terminale?progetto=/etc&ramo=agente-1")).stato, 404);
  auto due = JsonTesto::analizza(azione("scrivi", {{"ramo", "agente-1"}, {"testo", "a\nb"}}).corpo).value_or(Json());
  EXPECT_EQ(due["stato"], 1);
  EXPECT_EQ(due["testo"], "Drumo: all'agente si scrive una riga alla volta.");
  auto nessuno = JsonTesto::analizza(azione("avvia", {{"ramo", "nessuno"}}).corpo).value_or(Json());
  EXPECT_EQ(nessuno["stato"], 1);
  EXPECT_EQ(azione("scrivi", {{"ramo", "agente-1"}}).stato, 400);
  auto fermo = JsonTesto::analizza(azione("scrivi", {{"ramo", "agente-1"}, {"testo", "ciao"}}).corpo).value_or(Json());
  EXPECT_EQ(fermo["stato"], 1) << fermo.dump();
}

// A long day's collection: the preview lists the newest commits and says
// there are more, rather than giving the count of those it lists.
TEST_F(Pannello, AnteprimaDiUnaRaccoltaLunga) {
  const std::string uno = repo.worktree("agente-1");
  auto commit = Supporto::esegui("for i in $(seq 201); do git commit -q --allow-empty -m c$i || exit 1; done", uno, "",
                                 env);
  ASSERT_EQ(commit.stato, 0) << commit.err;
  ASSERT_EQ(drumo("pronto molti", uno).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  avvia();
  auto r = chiedi(porta, richiesta("GET", "/consegna?progetto=" + repo.radice()));
  ASSERT_EQ(r.stato, 200);
  Json anteprima = JsonTesto::analizza(r.corpo).value_or(Json::object());
  EXPECT_EQ(anteprima["commit"].size(), 200u) << r.corpo.substr(0, 200);
  EXPECT_EQ(anteprima["altri"], true);
  EXPECT_EQ(anteprima["letto"], true);
}

// An agent made and retired from the panel, as DrumoApp agente and congeda do.
TEST_F(Pannello, AgenteCreatoECongedato) {
  avvia();
  const std::string cartella = repo.radice() + "-nuovo";
  auto r = azione("agente", {{"nome", "nuovo"}});
  ASSERT_EQ(r.stato, 200);
  auto risposta = JsonTesto::analizza(r.corpo).value_or(Json::object());
  EXPECT_EQ(risposta.value("stato", -1), 0) << r.corpo;
  const std::string testo = risposta.value("testo", "");
  EXPECT_EQ(testo.substr(testo.rfind('\n') + 1), cartella);  // the worktree, as the command's last line
  EXPECT_TRUE(std::filesystem::is_directory(cartella));
  EXPECT_EQ(repo.git("branch --list '--format=%(refname:short)' nuovo"), "nuovo\n");
  // Refused as the command refuses: the name is taken now.
  EXPECT_EQ(JsonTesto::analizza(azione("agente", {{"nome", "nuovo"}}).corpo).value_or(Json()).value("stato", -1), 1);
  EXPECT_EQ(azione("agente", {{"nome", "x"}, {"da", "altrove"}}).stato, 400);

  Supporto::scrivi(cartella + "/sporco.txt", "x\n");
  EXPECT_EQ(JsonTesto::analizza(azione("congeda", {{"ramo", "nuovo"}}).corpo).value_or(Json()).value("stato", -1), 1);
  EXPECT_TRUE(std::filesystem::is_directory(cartella));
  r = azione("congeda", {{"ramo", "nuovo"}, {"forza", true}});
  EXPECT_EQ(JsonTesto::analizza(r.corpo).value_or(Json()).value("stato", -1), 0) << r.corpo;
  EXPECT_FALSE(std::filesystem::exists(cartella));
  EXPECT_EQ(repo.git("branch --list '--format=%(refname:short)' nuovo"), "");
}

TEST_F(Pannello, UnCambioArrivaSulFlussoSenzaChiedere) {
  avvia();
  // The stream opens with the document as it is, then sends it again changed.
  auto r = chiedi(porta, richiesta("GET", "/eventi"), [&](const std::string& s) {
    static bool cambiato = false;
    if (!cambiato && eventoStato(s)) {
      cambiato = true;
      EXPECT_EQ(app("lascia").stato, 0);
    }
    return s.find("\"guardia\":false") != std::string::npos && s.rfind("}\n\n") != std::string::npos;
  });
  EXPECT_EQ(r.stato, 200);
  EXPECT_TRUE(r.haIntestazione("Content-Type")) << r.testa;
  EXPECT_NE(r.testa.find("text/event-stream"), std::string::npos);
  EXPECT_NE(r.corpo.find("\"guardia\":false"), std::string::npos);
}

// A stream opened on a socket of the test's own: the socket, once the head
// of the answer has come.
int apriFlusso(int porta, const std::string& richiesta) {
  int s = collega(porta);
  if (s < 0) return -1;
  send(s, richiesta.data(), richiesta.size(), MSG_NOSIGNAL);
  std::string visto;
  char buf[4096];
  const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (visto.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < fine) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    visto.append(buf, size_t(n));
  }
  if (visto.rfind("HTTP/1.1 200", 0) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// True once the server has closed the socket.
bool chiuso(int s, std::chrono::seconds entro) {
  char buf[4096];
  const auto fine = std::chrono::steady_clock::now() + entro;
  while (std::chrono::steady_clock::now() < fine) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    if (recv(s, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

// Four reloads of the page left "Troppe pagine aperte" for fifteen seconds:
// a stream's slot stayed taken until its next write found the page gone.
// Now the newest page always gets its stream, the oldest is let go first.
TEST_F(Pannello, UnaPaginaNuovaHaSempreIlSuoFlusso) {
  avvia();
  std::vector<int> vecchi;
  for (int i = 0; i < 4; ++i) vecchi.push_back(apriFlusso(porta, richiesta("GET", "/eventi")));
  for (int s : vecchi) {
    EXPECT_GE(s, 0);
    close(s);
  }
  auto quinto = chiedi(porta, richiesta("GET", "/eventi"), eventoStato);
  EXPECT_EQ(quinto.stato, 200) << quinto.corpo;
  // Four held open: a fifth still gets in, and the oldest is the one dropped.
  std::vector<int> aperti;
  for (int i = 0; i < 5; ++i) aperti.push_back(apriFlusso(porta, richiesta("GET", "/eventi")));
  for (int s : aperti) EXPECT_GE(s, 0);
  EXPECT_TRUE(chiuso(aperti[0], std::chrono::seconds(10)));
  for (int s : aperti) close(s);
}

// Sockets left open and silent, and a crowd of event streams, held every
// server thread: the page and its state waited behind them.
TEST_F(Pannello, MoltiSocketMutiEFlussiNonFermanoLaPagina) {
  avvia();
  std::vector<int> tenuti;
  for (int i = 0; i < 60; ++i) tenuti.push_back(collega(porta));
  const std::string eventi = richiesta("GET", "/eventi");
  for (int i = 0; i < 200; ++i) {
    int s = collega(porta);
    if (s >= 0) send(s, eventi.data(), eventi.size(), MSG_NOSIGNAL);
    tenuti.push_back(s);
  }
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/stato")).stato, 200);
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/")).stato, 200);
  // Generous for a loaded machine: before, the wait was half a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(8));
  for (int s : tenuti)
    if (s >= 0) close(s);
  // And the passes went on: an action still shows on the next one.
  EXPECT_EQ(app("lascia").stato, 0);
}

TEST_F(Pannello, IndirizzoSoloPerNoiEToltoAllUscita) {
  avvia();
  struct stat s {};
  ASSERT_EQ(stat((casa / "pannello.url").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(gettone.size(), 64u);
  EXPECT_EQ(gettone.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(ferma(), 0);
  EXPECT_FALSE(Supporto::esiste(casa / "pannello.url"));
  // Printed once, at start; into a file, without the token, which a log
  // would keep.
  const std::string detto = Supporto::leggi(uscita);
  const std::string riga = "Drumo: il pannello è su http://127.0.0.1:" + std::to_string(porta) +
                           "/: l'indirizzo con il gettone è in " + (casa / "pannello.url") +
                           ", e DrumoApp apri lo apre.\n";
  ASSERT_NE(detto.find(riga), std::string::npos) << detto;
  EXPECT_EQ(detto.find(riga, detto.find(riga) + 1), std::string::npos);
  EXPECT_EQ(detto.find(gettone), std::string::npos);
}

TEST_F(Pannello, PortaOccupataPrendeLaSeguente) {
  PortaOccupata occupata;
  avvia({"--porta", std::to_string(occupata.porta)});
  EXPECT_GT(porta, occupata.porta);
  EXPECT_LE(porta, occupata.porta + 20);
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/stato")).stato, 200);
}

TEST_F(Pannello, SenzaPannelloNessunIndirizzo) {
  corri = std::make_unique<Supporto::Sfondo>(
      std::vector<std::string>{DRUMO_APP_BIN, "corri", "--senza-pannello", "--ogni", "0.3"}, repo.radice(), env);
  for (int i = 0; i < 300 && !Supporto::esiste(casa / "registro.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(Supporto::esiste(casa / "registro.json"));
  EXPECT_FALSE(Supporto::esiste(casa / "pannello.url"));
  EXPECT_EQ(app("corri --porta 70000").stato, 1);
}

TEST_F(Pannello, ApriApreIlPannelloSeDrumoAppCorre) {
  // An opener of our own on the search path notes what it was asked to open.
  const std::string aperto = attrezzi / "aperto.txt";
  Supporto::scrivi(attrezzi / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + citato(aperto) + "\n");
  chmod((attrezzi / "bin/xdg-open").c_str(), 0755);
  env["PATH"] = attrezzi / "bin" + ":/usr/bin:/bin";
  ASSERT_EQ(app("una-volta").stato, 0);

  avvia();
  auto r = app("apri");
  EXPECT_EQ(r.stato, 0) << r.out;
  EXPECT_EQ(Supporto::leggi(aperto), indirizzo + "\n");

  // An opener that finds no browser: its complaints stay out, the text view
  // comes instead, with the address.
  Supporto::scrivi(attrezzi / "bin/xdg-open", "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit 3\n");
  r = app("apri");
  EXPECT_EQ(r.stato, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(", tronco main"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Drumo: il pannello è su " + indirizzo + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("no method"), std::string::npos) << r.out;

  // Killed without a word, DrumoApp leaves its address behind: apri finds
  // nobody answering there and prints the text view instead.
  ferma(SIGKILL);
  ASSERT_TRUE(Supporto::esiste(casa / "pannello.url"));
  r = app("apri");
  EXPECT_EQ(r.stato, 0);
  EXPECT_NE(r.out.find(", tronco main"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("il pannello è su"), std::string::npos) << r.out;
  EXPECT_EQ(Supporto::leggi(aperto), indirizzo + "\n");
}

// The token outlives DrumoApp, so an open page reconnects; apri --nuovo-token
// replaces it, and the running panel refuses the old one within a second.
TEST_F(Pannello, IlGettoneRestaFinoAUnoNuovo) {
  avvia();
  const std::string primo = gettone;
  struct stat st {};
  ASSERT_EQ(stat((casa / "pannello.gettone").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Supporto::leggi(casa / "pannello.gettone"), primo + "\n");
  ASSERT_EQ(ferma(), 0);
  indirizzo.clear();
  avvia({"--porta", std::to_string(porta)});
  EXPECT_EQ(gettone, primo);
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/stato")).stato, 200);

  // A file that holds no token is replaced by a new one, never trusted.
  ASSERT_EQ(ferma(), 0);
  Supporto::scrivi(casa / "pannello.gettone", "corto\n");
  indirizzo.clear();
  avvia({"--porta", std::to_string(porta)});
  EXPECT_NE(gettone, primo);
  EXPECT_EQ(gettone.size(), 64u);

  const std::string vecchio = gettone;
  env["PATH"] = attrezzi.percorso() + ":/usr/bin:/bin";  // no opener: apri prints
  auto r = app("apri --nuovo-token");
  EXPECT_EQ(r.stato, 0);
  const std::string nuovo = Supporto::leggi(casa / "pannello.gettone").substr(0, 64);
  EXPECT_NE(nuovo, vecchio);
  EXPECT_NE(r.out.find("Drumo: il pannello ha un gettone nuovo: le pagine aperte con il vecchio non valgono più.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("?t=" + nuovo), std::string::npos) << r.out;
  EXPECT_EQ(Supporto::leggi(casa / "pannello.url"), "http://127.0.0.1:" + std::to_string(porta) + "/?t=" + nuovo + "\n");
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/stato")).stato, 403);
  gettone = nuovo;
  EXPECT_EQ(chiedi(porta, richiesta("GET", "/stato")).stato, 200);
  EXPECT_EQ(app("apri --vecchio").stato, 1);
}

}  // namespace
