// Team mode end to end: a bare repository served by git daemon on a free
// port of 127.0.0.1, two clones playing two machines, each with its own data
// folder, machine name and running DrumoApp, and agents on both.
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using Supporto::citato;
using Supporto::Sfondo;

// Polls `fatto` until it holds or `secondi` have passed; every wait of this
// test is bounded by one.
bool entro(double secondi, const std::function<bool()>& fatto) {
  const auto fine = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondi);
  while (std::chrono::steady_clock::now() < fine) {
    if (fatto()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fatto();
}

// A port of 127.0.0.1 that was free a moment ago.
int portaLibera() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  int porta = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    porta = ntohs(a.sin_port);
  close(s);
  return porta;
}

const std::map<std::string, std::string> senzaConfig = {{"GIT_CONFIG_GLOBAL", "/dev/null"},
                                                        {"GIT_CONFIG_NOSYSTEM", "1"}};

// git daemon serving the folder `base`, pushing allowed.
class Server {
public:
  Server(std::string base, std::string log) : base_(std::move(base)), log_(std::move(log)) {}
  /// Starts the daemon on `porta` (0: a free one) and waits until it answers.
  bool avvia(int porta = 0) {
    for (int prova = 0; prova < 5; ++prova) {
      porta_ = porta ? porta : portaLibera();
      processo_ = std::make_unique<Sfondo>(
          std::vector<std::string>{"/usr/bin/git", "daemon", "--reuseaddr", "--listen=127.0.0.1",
                                   "--port=" + std::to_string(porta_), "--base-path=" + base_, "--export-all",
                                   "--enable=receive-pack", "--informative-errors", base_},
          base_, senzaConfig, log_, log_);
      if (entro(20, [&] { return !processo_->vivo() || risponde(); }) && processo_->vivo()) return true;
      processo_.reset();
      if (!porta) continue;  // the free port was taken meanwhile: another one
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the same port, once it is released
    }
    return false;
  }
  bool risponde() {
    return Supporto::eseguiProgramma({"/usr/bin/git", "ls-remote", url()}, base_, "", senzaConfig).stato == 0;
  }
  void segnala(int segnale) {
    if (processo_) processo_->segnala(segnale);
  }
  void ferma() {
    segnala(SIGCONT);
    if (processo_) processo_->ferma(SIGKILL);
    processo_.reset();
  }
  int porta() const { return porta_; }
  std::string url() const { return "git://127.0.0.1:" + std::to_string(porta_) + "/progetto.git"; }

private:
  std::string base_, log_;
  int porta_ = 0;
  std::unique_ptr<Sfondo> processo_;
};

// One machine of the team: its data folder, its clone and its DrumoApp.
struct Macchina {
  std::string nome;
  Supporto::CartellaTemporanea casa;
  Supporto::CartellaTemporanea disco;
  std::string clone;
  std::map<std::string, std::string> env;
  std::unique_ptr<Sfondo> app;

  Macchina(std::string n, const std::string& url) : nome(std::move(n)) {
    clone = disco / "progetto";
    env = {{"DRUMO_HOME", casa.percorso()},   {"DRUMO_MACCHINA", nome},
           {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"},
           {"GIT_AUTHOR_NAME", nome},          {"GIT_AUTHOR_EMAIL", nome + "@example.invalid"},
           {"GIT_COMMITTER_NAME", nome},       {"GIT_COMMITTER_EMAIL", nome + "@example.invalid"}};
    git("clone -q " + citato(url) + " " + citato(clone), disco.percorso());
  }
  Supporto::Esito esegui(const std::string& riga, const std::string& dove) {
    return Supporto::esegui(riga, dove, "", env);
  }
  std::string git(const std::string& argomenti, const std::string& dove = "") {
    auto e = esegui("/usr/bin/git " + argomenti, dove.empty() ? clone : dove);
    EXPECT_EQ(e.stato, 0) << nome << ": git " << argomenti << ": " << e.out << e.err;
    return e.out;
  }
  std::string worktree(const std::string& ramo) {
    const std::string dove = disco / ("wt-" + ramo);
    git("worktree add -q -b " + ramo + " " + citato(dove));
    return dove;
  }
  void commit(const std::string& dove, const std::string& file, const std::string& testo) {
    Supporto::scrivi(dove + "/" + file, testo);
    git("add -- " + citato(file), dove);
    git("commit -q -m " + citato("cambia " + file), dove);
  }
  void corri() {
    app = std::make_unique<Sfondo>(
        std::vector<std::string>{DRUMO_APP_BIN, "corri", "--ogni", "0.3", "--senza-pannello"}, clone, env,
        casa / "app.out", casa / "app.err");
  }
  Supporto::Esito drumo(const std::string& argomenti, const std::string& dove, const std::string& ingresso = "") {
    return Supporto::esegui(std::string(DRUMO_BIN) + " " + argomenti, dove, ingresso, env);
  }
  /// The guard's answer to an agent in `dove` about to edit `file` there.
  std::string modifica(const std::string& dove, const std::string& file) {
    return drumo("hook", dove,
                 R"({"hook_event_name":"PreToolUse","cwd":")" + dove +
                     R"(","tool_name":"Edit","tool_input":{"file_path":")" + dove + "/" + file + R"("}})")
        .out;
  }
  std::optional<ProgettoRegistro> voce() {
    auto r = leggiRegistro(casa / "registro.json");
    if (!r || !r->progetti.count(clone)) return std::nullopt;
    return r->progetti.at(clone);
  }
  double aggiornato() {
    auto r = leggiRegistro(casa / "registro.json");
    return r ? r->aggiornato : 0;
  }
  /// The registry shows a session of `ramo` from the machine `da` changing `file`.
  bool vede(const std::string& ramo, const std::string& da, const std::string& file) {
    auto p = voce();
    if (!p) return false;
    for (const auto& s : p->sessioni)
      if (s.ramo == ramo && s.remoto == da && std::find(s.file.begin(), s.file.end(), file) != s.file.end())
        return true;
    return false;
  }
  bool vedePrenotazione(const std::string& ramo) {
    auto p = voce();
    return p && std::any_of(p->prenotazioni.begin(), p->prenotazioni.end(),
                            [&](const Prenotazione& x) { return x.ramo == ramo; });
  }
  std::string uscita() { return Supporto::leggi(casa / "app.out"); }
  std::string errori() { return Supporto::leggi(casa / "app.err"); }
};

std::string negato(const std::string& motivo) {
  return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":")" +
         motivo + "\"}}\n";
}

size_t volte(const std::string& testo, const std::string& pezzo) {
  size_t n = 0;
  for (size_t i = testo.find(pezzo); i != testo.npos; i = testo.find(pezzo, i + 1)) ++n;
  return n;
}

TEST(Squadra, DueMacchineSuUnRemotoCondiviso) {
  Supporto::CartellaTemporanea srv;
  {
    Supporto::Repo seme;
    seme.commit("src/cassa.c", "int totale;\n");
    seme.git("clone -q --bare . " + citato(srv / "progetto.git"));
  }
  Server server(srv.percorso(), srv / "daemon.log");
  ASSERT_TRUE(server.avvia()) << Supporto::leggi(srv / "daemon.log");

  Macchina ufficio("ufficio", server.url()), casa("casa", server.url());
  const std::string uno = ufficio.worktree("agente-1"), tre = ufficio.worktree("agente-3");
  const std::string due = casa.worktree("agente-2");
  for (Macchina* m : {&ufficio, &casa}) {
    auto acceso = m->esegui(std::string(DRUMO_APP_BIN) + " guarda --squadra", m->clone);
    ASSERT_EQ(acceso.stato, 0) << acceso.out;
    EXPECT_NE(acceso.out.find("Drumo: la squadra è accesa su " + m->clone + ": questa macchina è " + m->nome +
                              " e i compagni la vedono su origin (refs/drumo/squadra/" + m->nome + ")."),
              std::string::npos)
        << acceso.out;
    m->corri();
  }

  // A reservation on one machine holds on the other, with the guard's own words.
  ASSERT_EQ(ufficio.drumo("prenota Docs/", uno).stato, 0);
  ASSERT_TRUE(entro(60, [&] { return casa.vedePrenotazione("agente-1"); })) << casa.errori();
  EXPECT_EQ(casa.modifica(due, "Docs/guida.md"),
            negato("Drumo: Docs/guida.md è prenotato dal ramo agente-1. Lavora su altri file, oppure chiedi a chi usa "
                   "Drumo di liberarlo."));

  // A file changed on one machine: the other's agent is told where and how to look.
  ufficio.commit(uno, "src/cassa.c", "int totale = 42;\n");
  ASSERT_TRUE(entro(60, [&] { return casa.vede("agente-1", "ufficio", "src/cassa.c"); })) << casa.errori();
  const auto apri = casa.esegui(std::string(DRUMO_APP_BIN) + " apri", casa.clone);
  EXPECT_NE(apri.out.find("\n  agente-1 su ufficio (al lavoro): src/cassa.c\n"), std::string::npos) << apri.out;
  const std::string avviso = casa.modifica(due, "src/cassa.c");
  EXPECT_NE(avviso.find(R"("additionalContext":"Drumo: il file src/cassa.c è già stato modificato dal ramo agente-1 ()"),
            std::string::npos)
      << avviso;
  EXPECT_NE(avviso.find(R"(, su ufficio). Prima di cambiarlo guarda cosa ha fatto: git fetch, poi git diff )"
                        R"(main...origin/agente-1 -- \"src/cassa.c\")"),
            std::string::npos)
      << avviso;
  casa.git("fetch -q", due);
  EXPECT_NE(casa.git("diff main...origin/agente-1 -- src/cassa.c", due).find("+int totale = 42;"), std::string::npos);

  // Conflicts are predicted between a local branch and a teammate's, on both machines.
  casa.commit(due, "src/cassa.c", "int totale = 7;\n");
  const ScontroPrevisto previsto{{"agente-1", "agente-2"}, {"src/cassa.c"}};
  for (Macchina* m : {&casa, &ufficio})
    EXPECT_TRUE(entro(60, [&] {
      auto p = m->voce();
      return p && std::find(p->previsti.begin(), p->previsti.end(), previsto) != p->previsti.end();
    })) << m->nome << m->errori();

  // A document that does not decode is ignored and said once.
  {
    Supporto::CartellaTemporanea altra;
    Supporto::Esito e = Supporto::esegui(
        "git init -q && printf '{' > squadra.json && git add squadra.json && git -c user.name=x -c "
        "user.email=x@example.invalid commit -q -m rotto && git push -q " +
            citato(server.url()) + " HEAD:refs/drumo/squadra/rotta",
        altra.percorso(), "", senzaConfig);
    ASSERT_EQ(e.stato, 0) << e.out << e.err;
  }
  const std::string rotto = "il documento di squadra di rotta non si legge";
  ASSERT_TRUE(entro(30, [&] { return casa.errori().find(rotto) != std::string::npos; })) << casa.errori();

  // Documents no teammate's Drumo could have sent: one dated ten years ahead,
  // which would live until then, and one that reserves in the trunk's name.
  // Neither is taken, and each is said once.
  auto pubblicaFinto = [&](const std::string& nome, double quando, const std::string& ramo) {
    Supporto::CartellaTemporanea altra;
    const std::string q = std::to_string(int64_t(quando));
    Supporto::scrivi(altra / "squadra.json", R"({"macchina":")" + nome + R"(","prenotazioni":[{"file":["src/b.c"],)"
                                                 R"("quando":)" + q + R"(,"ramo":")" + ramo + R"("}],"quando":)" + q +
                                                 R"(,"sessioni":[],"versione":1})");
    Supporto::Esito e = Supporto::esegui(
        "git init -q && git add squadra.json && git -c user.name=x -c user.email=x@example.invalid commit -q -m f "
        "&& git push -q " + citato(server.url()) + " HEAD:refs/drumo/squadra/" + nome,
        altra.percorso(), "", senzaConfig);
    ASSERT_EQ(e.stato, 0) << e.out << e.err;
  };
  pubblicaFinto("futura", Sistema::adesso() + 10 * 365 * 86400.0, "agente-9");
  pubblicaFinto("finta", Sistema::adesso(), "main");
  const std::string futura =
      "il documento di squadra di futura non si legge (è datato più di 5 secondi nel futuro): lo ignoro.";
  const std::string finta = "il documento di squadra di finta non si legge (ha una prenotazione del ramo main, che "
                            "nessun Drumo pubblica): lo ignoro.";
  ASSERT_TRUE(entro(30, [&] {
    return casa.errori().find(futura) != std::string::npos && casa.errori().find(finta) != std::string::npos;
  })) << casa.errori();
  EXPECT_FALSE(casa.vedePrenotazione("agente-9"));
  EXPECT_FALSE(casa.vedePrenotazione("main"));
  EXPECT_EQ(casa.modifica(due, "src/b.c"), "");

  // The network hangs: both machines go on guarding locally, their registries fresh.
  server.segnala(SIGSTOP);
  const double primaUfficio = ufficio.aggiornato(), primaCasa = casa.aggiornato();
  EXPECT_TRUE(entro(10, [&] { return ufficio.aggiornato() > primaUfficio + 3 && casa.aggiornato() > primaCasa + 3; }));
  EXPECT_EQ(ufficio.modifica(tre, "Docs/a.md"),
            negato("Drumo: Docs/a.md è prenotato dal ramo agente-1. Lavora su altri file, oppure chiedi a chi usa "
                   "Drumo di liberarlo."));
  // The remote is gone: one notification on each machine.
  server.ferma();
  const std::string giu = "Squadra fuori rete: progetto: non raggiungo il remoto origin.";
  for (Macchina* m : {&ufficio, &casa})
    EXPECT_TRUE(entro(60, [&] { return m->uscita().find(giu) != std::string::npos; })) << m->nome << m->uscita();
  ufficio.commit(tre, "Docs/nuovo.md", "locale\n");
  EXPECT_TRUE(entro(30, [&] { return ufficio.vede("agente-3", "", "Docs/nuovo.md"); }));
  EXPECT_EQ(casa.modifica(due, "Docs/guida.md"),
            negato("Drumo: Docs/guida.md è prenotato dal ramo agente-1. Lavora su altri file, oppure chiedi a chi usa "
                   "Drumo di liberarlo."));

  // The remote is back: the shared view again, and one notification of it.
  ASSERT_TRUE(server.avvia(server.porta())) << Supporto::leggi(srv / "daemon.log");
  casa.commit(due, "lib/b.c", "int b;\n");
  EXPECT_TRUE(entro(60, [&] { return ufficio.vede("agente-2", "casa", "lib/b.c"); })) << ufficio.errori();
  EXPECT_TRUE(entro(60, [&] { return casa.vede("agente-3", "ufficio", "Docs/nuovo.md"); })) << casa.errori();
  const std::string su = "Squadra di nuovo in rete: progetto: il remoto origin risponde di nuovo, vedo di nuovo i compagni.";
  for (Macchina* m : {&ufficio, &casa}) {
    EXPECT_TRUE(entro(30, [&] { return m->uscita().find(su) != std::string::npos; })) << m->nome << m->uscita();
    EXPECT_EQ(volte(m->uscita(), giu), 1u) << m->uscita();
  }
  for (const auto& detto : {rotto, futura, finta}) EXPECT_EQ(volte(casa.errori(), detto), 1u) << casa.errori();
  // An outage is the notifications' to say, not a publishing fault.
  for (Macchina* m : {&ufficio, &casa}) EXPECT_EQ(m->errori().find("non riesco a pubblicare"), std::string::npos);

  for (Macchina* m : {&ufficio, &casa}) EXPECT_EQ(m->app->ferma(SIGTERM), 0) << m->nome << m->errori();
  server.ferma();
}

// Switching team mode: a name that will not do is refused before anything
// is written; leaving the team keeps the guard.
TEST(Squadra, AccendereESpegnereLaSquadra) {
  Supporto::Repo repo;
  Supporto::CartellaTemporanea casa;
  auto app = [&](const std::string& argomenti, const std::string& macchina) {
    auto env = Supporto::ambienteDrumo(casa.percorso());
    env["DRUMO_MACCHINA"] = macchina;
    return Supporto::esegui(std::string(DRUMO_APP_BIN) + " " + argomenti, repo.radice(), "", env);
  };
  auto impostazioni = [&] { return Json::parse(Supporto::leggi(casa / "config.json"))["progetti"][repo.radice()]; };

  auto rifiuto = app("guarda --squadra", "mac di anna");
  EXPECT_EQ(rifiuto.stato, 1);
  EXPECT_EQ(rifiuto.out,
            "Drumo: DRUMO_MACCHINA=\"mac di anna\" non va bene come nome della macchina: usa solo lettere, cifre, - e _ "
            "(al più 64).\n");
  EXPECT_FALSE(Supporto::esiste(casa / "config.json"));

  auto acceso = app("guarda --squadra", "ufficio");
  EXPECT_EQ(acceso.stato, 0);
  EXPECT_EQ(acceso.out.substr(0, acceso.out.find('\n') + 1),
            "Drumo: la squadra è accesa su " + repo.radice() +
                ": questa macchina è ufficio, ma il tronco main non ha un remoto: aggiungilo con git remote add origin "
                "URL.\n");
  EXPECT_NE(acceso.out.find("Drumo: la guardia è accesa su"), std::string::npos);
  EXPECT_EQ(impostazioni()["squadra"], true);
  EXPECT_EQ(impostazioni()["guardia"], true);

  auto spento = app("lascia --squadra " + citato(repo.radice()), "ufficio");
  EXPECT_EQ(spento.stato, 0);
  EXPECT_EQ(spento.out, "Drumo: la squadra è spenta su " + repo.radice() + "; la guardia resta accesa.\n");
  EXPECT_EQ(impostazioni()["squadra"], false);
  EXPECT_EQ(impostazioni()["guardia"], true);
}

}  // namespace
