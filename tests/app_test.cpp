// The stand-in application end to end: real git, the real drumo and DrumoApp
// binaries, a data folder of the test's own.
#include "core/registro.h"
#include "tests/supporto/progetto_guardato.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using Supporto::citato;

using App = Supporto::ProgettoGuardato;

TEST_F(App, DalPrimoCambioAllaRaccolta) {
  guardia();
  std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2");
  repo.commit("src/cassa.c", "int totale;\n", due);
  ASSERT_EQ(app("una-volta").stato, 0);
  auto p = voce();
  EXPECT_TRUE(p.guardia);
  ASSERT_NE(sessione(p, "agente-2"), nullptr);
  EXPECT_EQ(sessione(p, "agente-2")->file, std::vector<std::string>{"src/cassa.c"});
  EXPECT_EQ(sessione(p, "main"), nullptr);  // the clean main worktree is no agent

  // The other agent is warned before it edits the same file.
  auto avviso = drumo("hook", uno,
                      R"({"hook_event_name":"PreToolUse","cwd":")" + uno +
                          R"(","tool_name":"Edit","tool_input":{"file_path":")" + uno + R"(/src/cassa.c"}})");
  EXPECT_NE(avviso.out.find("è già stato modificato dal ramo agente-2"), std::string::npos) << avviso.out;

  EXPECT_EQ(drumo("pronto " + citato("la cassa"), due).stato, 0);
  auto passo = app("una-volta");
  EXPECT_EQ(passo.stato, 0) << passo.err;
  EXPECT_EQ(inRaccolta("agente-2"), "sì\n");
  p = voce();
  EXPECT_EQ(p.raccolta, std::vector<std::string>{"agente-2"});
  EXPECT_TRUE(p.coda.empty());
  ASSERT_NE(sessione(p, "agente-2"), nullptr);
  EXPECT_EQ(sessione(p, "agente-2")->stato, StatoSessione::unito);
  EXPECT_NE(passo.out.find("La raccolta è pronta: progetto: la raccolta ha 1 ramo pronto per il tronco"),
            std::string::npos)
      << passo.out;
  // The collection worktree is the application's own, never an agent's session.
  for (const auto& s : p.sessioni) EXPECT_EQ(s.cartella.find(casa.percorso()), std::string::npos);

  // The person hands the collection to the trunk; the merged declaration goes.
  auto consegna = app("consegna");
  EXPECT_EQ(consegna.stato, 0) << consegna.out;
  EXPECT_EQ(Supporto::esegui("git merge-base --is-ancestor agente-2 main && echo sì", repo.radice(), "", env).out,
            "sì\n");
  EXPECT_EQ(Supporto::leggi(casa / "pronti.json").find("agente-2"), std::string::npos);
}

// An agent that asks for the person, through its hook: the registry, the
// notification and the text say so, until its next tool event.
TEST_F(App, ChiAspettaLaPersonaFinoAlPassoDopo) {
  guardia();
  const std::string uno = repo.worktree("agente-1");
  ASSERT_EQ(app("una-volta").stato, 0);
  ASSERT_NE(sessione(voce(), "agente-1"), nullptr);
  EXPECT_EQ(sessione(voce(), "agente-1")->aspetta, std::nullopt);

  const std::string avviso = R"({"hook_event_name":"Notification","session_id":"s1","cwd":")" + uno +
                             R"(","message":"Claude needs your permission to use Bash"})";
  EXPECT_EQ(drumo("hook", uno, avviso).out, "");
  auto passo = app("una-volta");
  ASSERT_EQ(passo.stato, 0) << passo.err;
  EXPECT_NE(passo.out.find("Drumo: uno aspetta una tua risposta: progetto: agente-1 chiede un permesso\n"),
            std::string::npos)
      << passo.out;
  ASSERT_NE(sessione(voce(), "agente-1"), nullptr);
  EXPECT_EQ(sessione(voce(), "agente-1")->aspetta, "chiede un permesso");
  auto apri = app("apri");
  EXPECT_NE(apri.out.find("\n  agente-1 (al lavoro, aspetta te: chiede un permesso): nessun file"), std::string::npos)
      << apri.out;

  EXPECT_EQ(drumo("hook", uno,
                  R"({"hook_event_name":"PreToolUse","session_id":"s1","cwd":")" + uno +
                      R"(","tool_name":"Bash","tool_input":{"command":"ls"}})")
                .out,
            "");
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_EQ(sessione(voce(), "agente-1")->aspetta, std::nullopt);
}

// The rules saved into the main worktree are the person's to commit: the
// trunk is no agent's session for them, and a delivery still goes, unless
// the collection changes that very file.
TEST_F(App, LeRegoleNonSalvateNonFermanoLaConsegna) {
  guardia();
  const std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "a\n", uno);
  ASSERT_EQ(drumo("pronto uno", uno).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  Supporto::scrivi(repo.radice() + "/drumo.toml", "verifica = \"true\"\n");
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_EQ(sessione(voce(), "main"), nullptr);
  // Something else unsaved on the trunk is a session, and holds the delivery back.
  Supporto::scrivi(repo.radice() + "/appunti.md", "altro\n");
  repo.git("add appunti.md");
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_NE(sessione(voce(), "main"), nullptr);
  auto ferma = app("consegna");
  EXPECT_EQ(ferma.stato, 1);
  EXPECT_NE(ferma.out.find("Drumo: il tronco main ha modifiche non salvate in " + repo.radice()), std::string::npos)
      << ferma.out;
  repo.git("reset -q");
  std::filesystem::remove(repo.radice() + "/appunti.md");

  auto consegna = app("consegna");
  EXPECT_EQ(consegna.stato, 0) << consegna.out;
  EXPECT_EQ(repo.git("rev-parse main"), repo.git("rev-parse drumo/raccolta"));
  EXPECT_EQ(Supporto::leggi(repo.radice() + "/drumo.toml"), "verifica = \"true\"\n");

  // The collection now brings its own rules file: the unsaved one would be lost.
  const std::string due = repo.worktree("agente-2");
  repo.commit("drumo.toml", "verifica = \"make\"\n", due);
  ASSERT_EQ(drumo("pronto regole", due).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  auto rifiuto = app("consegna");
  EXPECT_EQ(rifiuto.stato, 1);
  EXPECT_EQ(rifiuto.out, "Drumo: le regole in " + repo.radice() +
                             "/drumo.toml non sono salvate e la raccolta cambia quel file: salvale (git add drumo.toml "
                             "e git commit) o mettile da parte, poi riprova.\n");
  EXPECT_EQ(Supporto::leggi(repo.radice() + "/drumo.toml"), "verifica = \"true\"\n");
}

TEST_F(App, ScontroPrevistoPoiDaSistemareConCicatrice) {
  guardia();
  std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2");
  repo.commit("LEGGIMI.md", "versione uno\n", uno);
  repo.commit("LEGGIMI.md", "versione due\n", due);
  ASSERT_EQ(app("una-volta").stato, 0);
  auto p = voce();
  ASSERT_EQ(p.previsti.size(), 1u);
  EXPECT_EQ(p.previsti[0].rami, (std::vector<std::string>{"agente-1", "agente-2"}));
  EXPECT_EQ(p.previsti[0].file, std::vector<std::string>{"LEGGIMI.md"});

  ASSERT_EQ(drumo("pronto uno", uno).stato, 0);
  ASSERT_EQ(drumo("pronto due", due).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  p = voce();
  EXPECT_EQ(p.raccolta, std::vector<std::string>{"agente-1"});
  const Sessione* s = sessione(p, "agente-2");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->stato, StatoSessione::daSistemare);
  ASSERT_TRUE(s->scontro);
  EXPECT_EQ(s->scontro->con, "agente-1");
  EXPECT_EQ(s->scontro->file, std::vector<std::string>{"LEGGIMI.md"});
  ASSERT_EQ(p.cicatrici.size(), 1u);
  EXPECT_EQ(p.cicatrici[0].file, "LEGGIMI.md");
  EXPECT_EQ(p.cicatrici[0].volte, 1);
  // The collection is left clean after the failed merge.
  EXPECT_EQ(inRaccolta("agente-2"), "");
  // Another pass does not try the same declaration again, so the scar stays at one.
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_EQ(voce().cicatrici.at(0).volte, 1);
}

TEST_F(App, VerificaFallitaAnnullaLUnione) {
  guardia();
  Supporto::scrivi(repo.radice() + "/drumo.toml", "verifica = \"echo rotto; exit 1\"\n");
  std::string uno = repo.worktree("agente-1");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(uno, "a.txt", "a\n", "a"));
  auto p = voce();
  EXPECT_EQ(inRaccolta("agente-1"), "");
  ASSERT_TRUE(p.verifica);
  EXPECT_EQ(p.verifica->esito, "fallita");
  EXPECT_NE(p.verifica->uscita.find("rotto"), std::string::npos);
  const Sessione* s = sessione(p, "agente-1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->stato, StatoSessione::daSistemare);
  ASSERT_TRUE(s->scontro);
  EXPECT_TRUE(s->scontro->file.empty());
}

TEST_F(App, RegistroFrescoDuranteUnaVerificaLunga) {
  guardia();
  Supporto::scrivi(repo.radice() + "/drumo.toml", "verifica = \"sleep 10\"\n");
  std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "a\n", uno);
  ASSERT_EQ(drumo("pronto a", uno).stato, 0);

  Supporto::Sfondo corri({DRUMO_APP_BIN, "corri", "--ogni", "1", "--senza-pannello"}, repo.radice(), env);
  std::set<double> stampi;
  for (int i = 0; i < 70 && stampi.size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto r = leggiRegistro(casa / "registro.json")) stampi.insert(r->aggiornato);
  }
  // Several rewrites within the first seconds, while the verification still sleeps.
  EXPECT_GE(stampi.size(), 4u);
  EXPECT_EQ(inRaccolta("agente-1"), "");
  EXPECT_EQ(corri.ferma(SIGTERM), 0);
  // It let the merge under way finish before leaving.
  EXPECT_EQ(inRaccolta("agente-1"), "sì\n");
}

// A stop waited for the verification under way, however long: a second
// signal now ends it at once, its process killed, the collection as it was
// and the branch still declared, with no failure recorded against it.
TEST_F(App, UnSecondoSegnaleFermaSubitoLaVerifica) {
  guardia();
  const std::string pid = casa / "verifica.pid";
  Supporto::scrivi(repo.radice() + "/drumo.toml", "verifica = \"echo $$ > " + pid + "; exec sleep 1000\"\n");
  std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "a\n", uno);
  ASSERT_EQ(drumo("pronto a", uno).stato, 0);
  const std::string raccoltaPrima = repo.git("rev-parse main");

  Supporto::Sfondo corri({DRUMO_APP_BIN, "corri", "--ogni", "1", "--senza-pannello"}, repo.radice(), env, "/dev/null",
                         casa / "errori");
  for (int i = 0; i < 600 && Supporto::leggi(pid).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int figlio = std::atoi(Supporto::leggi(pid).c_str());
  ASSERT_GT(figlio, 0) << Supporto::leggi(casa / "errori");
  corri.segnala(SIGINT);
  // The first signal waits for the verification...
  for (int i = 0; i < 100 && Supporto::leggi(casa / "errori").find("un altro Ctrl-C") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(corri.vivo());
  // ...the second does not.
  const auto inizio = std::chrono::steady_clock::now();
  EXPECT_EQ(corri.ferma(SIGINT), 0) << Supporto::leggi(casa / "errori");
  EXPECT_LT(std::chrono::steady_clock::now() - inizio, std::chrono::seconds(20));
  EXPECT_NE(kill(figlio, 0), 0);
  EXPECT_EQ(repo.git("rev-parse drumo/raccolta"), raccoltaPrima);
  EXPECT_TRUE(Json::parse(Supporto::leggi(casa / "pronti.json"))[repo.radice()].contains("agente-1"));
  EXPECT_EQ(Supporto::leggi(casa / "applicazione.json").find("falliti\": {\"agente-1"), std::string::npos);
}

TEST_F(App, GliHookDiGitSeguonoLImpostazione) {
  guardia(R"(, "guardiaGit": true)");
  ASSERT_EQ(app("una-volta").stato, 0);
  const std::string prePush = repo.radice() + "/.git/hooks/pre-push";
  EXPECT_NE(Supporto::leggi(prePush).find("# drumo-guardia"), std::string::npos);
  guardia(R"(, "guardiaGit": false)");
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_FALSE(Supporto::esiste(prePush));
}

// With the git hooks guard on and a fresh registry, the trunk and the
// collection refuse every move an agent makes, and DrumoApp's own merge and
// hand-over still go through.
TEST_F(App, ConIHookDiGitLeUnioniELaConsegnaDiDrumoPassano) {
  guardia(R"(, "guardiaGit": true)");
  const std::string due = repo.worktree("agente-2");
  repo.commit("src/cassa.c", "int totale;\n", due);
  ASSERT_EQ(app("una-volta").stato, 0);
  ASSERT_TRUE(Supporto::esiste(repo.radice() + "/.git/hooks/reference-transaction"));
  // An agent cannot move the trunk itself, not even by a fast-forward.
  const auto agente = Supporto::esegui("unset DRUMO_IO; git update-ref refs/heads/main agente-2", due, "", env);
  EXPECT_NE(agente.stato, 0);
  EXPECT_NE(agente.err.find("Drumo: il tronco e la raccolta li muove solo Drumo."), std::string::npos) << agente.err;

  EXPECT_EQ(drumo("pronto " + citato("la cassa"), due).stato, 0);
  const auto passo = app("una-volta");
  EXPECT_EQ(passo.stato, 0) << passo.err;
  EXPECT_EQ(passo.err.find("Drumo: il tronco"), std::string::npos) << passo.err;
  EXPECT_EQ(inRaccolta("agente-2"), "sì\n");
  const auto consegna = app("consegna");
  EXPECT_EQ(consegna.stato, 0) << consegna.out << consegna.err;
  EXPECT_EQ(Supporto::esegui("git merge-base --is-ancestor agente-2 main && echo sì", repo.radice(), "", env).out,
            "sì\n");
}

// A hook manager's core.hooksPath: the guard cannot be on, and DrumoApp says
// so, once, in the guard's own words, instead of a success.
TEST_F(App, ConCoreHooksPathDiceCheLaGuardiaViaGitRestaSpenta) {
  guardia(R"(, "guardiaGit": true)");
  repo.git("config core.hooksPath .husky/_");
  const auto passo = app("una-volta");
  EXPECT_EQ(passo.stato, 0);
  const std::string riga = "Drumo: git usa gli hook in " + repo.radice() +
                           "/.husky/_ (core.hooksPath), non quelli di Drumo: la guardia via git resta spenta.\n";
  const auto dove = passo.err.find(riga);
  EXPECT_NE(dove, std::string::npos) << passo.err;
  EXPECT_EQ(passo.err.find(riga, dove + 1), std::string::npos) << passo.err;
  EXPECT_FALSE(Supporto::esiste(repo.radice() + "/.husky"));
  EXPECT_FALSE(Supporto::esiste(repo.radice() + "/.git/hooks/pre-push"));
}

// budget = nan in one project's rules made the whole registry unwritable, so
// two minutes later every guard of every project fell silent.
TEST_F(App, UnBudgetNanNonZittisceGliAltriProgetti) {
  Supporto::Repo altro;
  Supporto::scrivi(repo.radice() + "/drumo.toml", "budget = nan\n");
  Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() +
                                              R"(": {"guardia": true, "budget": 4}, ")" + altro.radice() +
                                              R"(": {"guardia": true}}})");
  const auto passo = app("una-volta");
  EXPECT_EQ(passo.stato, 0) << passo.err;
  const auto registro = leggiRegistro(casa / "registro.json");
  ASSERT_TRUE(registro) << passo.err;
  EXPECT_TRUE(registro->progetti.count(altro.radice()));
  ASSERT_TRUE(registro->progetti.count(repo.radice()));
  // The unusable rule is left out; the user's own budget stands.
  EXPECT_EQ(registro->progetti.at(repo.radice()).budget, 4);
  const std::string riga = "DrumoApp: nelle regole di " + repo.radice() +
                           "/drumo.toml non posso usare budget: valgono le impostazioni di DrumoApp.\n";
  const auto dove = passo.err.find(riga);
  EXPECT_NE(dove, std::string::npos) << passo.err;
  EXPECT_EQ(passo.err.find(riga, dove + 1), std::string::npos) << passo.err;
  EXPECT_EQ(passo.err.find(altro.radice()), std::string::npos) << passo.err;
}

TEST_F(App, GuardaAccendeLaGuardiaEDiceComeConfigurareGliAgenti) {
  Supporto::scrivi(casa / "config.json",
                   R"({"altro": 1, "progetti": {")" + repo.radice() + R"(": {"verifica": "make", "budget": 3}}})");
  std::string uno = repo.worktree("agente-1");
  auto esito = app("guarda " + citato(uno));
  EXPECT_EQ(esito.stato, 0);
  EXPECT_NE(esito.out.find("\"args\": [\n"), std::string::npos) << esito.out;
  EXPECT_NE(esito.out.find("/Helpers/drumo"), std::string::npos);
  Json config = Json::parse(Supporto::leggi(casa / "config.json"));
  EXPECT_EQ(config["altro"], 1);
  auto voce = config["progetti"][repo.radice()];
  EXPECT_EQ(voce["guardia"], true);
  EXPECT_EQ(voce["verifica"], "make");  // the other settings stay
  EXPECT_EQ(voce["budget"], 3);
  EXPECT_EQ(app("lascia").stato, 0);
  EXPECT_EQ(Json::parse(Supporto::leggi(casa / "config.json"))["progetti"][repo.radice()]["guardia"], false);
}

// Each guarda read config.json, changed its own project and wrote the file
// back whole: twenty at once left a handful of the twenty projects in it.
TEST_F(App, VentiGuardaInsiemeNonPerdonoNessunProgetto) {
  const int quanti = 20;
  std::vector<std::unique_ptr<Supporto::Repo>> progetti;
  for (int i = 0; i < quanti; ++i) progetti.push_back(std::make_unique<Supporto::Repo>());
  std::vector<Supporto::Esito> esiti(quanti);
  std::vector<std::thread> insieme;
  for (int i = 0; i < quanti; ++i)
    insieme.emplace_back([&, i] { esiti[i] = app("guarda " + citato(progetti[i]->radice()), progetti[i]->radice()); });
  for (auto& t : insieme) t.join();
  const Json config = Json::parse(Supporto::leggi(casa / "config.json"));
  for (int i = 0; i < quanti; ++i) {
    EXPECT_EQ(esiti[i].stato, 0) << esiti[i].out;
    EXPECT_EQ(config["progetti"][progetti[i]->radice()]["guardia"], true) << progetti[i]->radice();
  }
}

// A config.json that cannot be read holds every other project's settings:
// the command changes nothing, says why in one line and fails.
TEST_F(App, ConfigIlleggibileRestaComEra) {
  Supporto::scrivi(casa / "config.json", R"({"progetti": {"/altro": {"guardia": true}}, )");
  auto esito = app("guarda");
  EXPECT_EQ(esito.stato, 1);
  EXPECT_EQ(esito.out, "Drumo: non riesco a leggere " + (casa / "config.json") +
                           " (non è un oggetto JSON): l'ho lasciato com'è e non ho salvato niente.\n");
  EXPECT_EQ(Supporto::leggi(casa / "config.json"), R"({"progetti": {"/altro": {"guardia": true}}, )");
}

TEST_F(App, ProgettoSparitoNonFermaGliAltri) {
  Supporto::Repo altro;
  Supporto::scrivi(casa / "config.json", R"({"progetti": {"/non/esiste": {"guardia": true}, ")" + altro.radice() +
                                             R"(": {"guardia": true}}})");
  auto esito = app("una-volta");
  EXPECT_EQ(esito.stato, 0);
  EXPECT_NE(esito.err.find("/non/esiste"), std::string::npos);
  auto r = leggiRegistro(casa / "registro.json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->progetti.count(altro.radice()), 1u);
  EXPECT_EQ(r->progetti.count("/non/esiste"), 0u);
}

TEST_F(App, RamoCancellatoInCodaNonFermaIlGiro) {
  guardia();
  std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2");
  repo.commit("a.txt", "a\n", uno);
  repo.commit("b.txt", "b\n", due);
  ASSERT_EQ(drumo("pronto a", uno).stato, 0);
  ASSERT_EQ(drumo("pronto b", due).stato, 0);
  repo.git("worktree remove --force " + citato(uno));
  repo.git("branch -D agente-1");
  auto esito = app("una-volta");
  EXPECT_EQ(esito.stato, 0);
  EXPECT_NE(esito.err.find("agente-1"), std::string::npos) << esito.err;
  // The next branch in the queue is merged all the same.
  EXPECT_EQ(inRaccolta("agente-2"), "sì\n");
  EXPECT_EQ(voce().raccolta, std::vector<std::string>{"agente-2"});
}

TEST_F(App, UnCommitNonDichiaratoRestaFuoriDallaRaccoltaEDalTronco) {
  guardia();
  std::string w1 = repo.worktree("w1");
  repo.commit("one.txt", "one\n", w1);
  ASSERT_EQ(drumo("pronto one", w1).stato, 0);
  auto passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: w1 è nella raccolta di progetto."), std::string::npos) << passo.out;
  const std::string inizio =
      R"({"hook_event_name":"SessionStart","session_id":"s1","cwd":")" + w1 + R"("})";
  ASSERT_EQ(drumo("hook", w1, inizio).stato, 0);

  repo.commit("two.txt", "two, never declared\n", w1);
  passo = app("una-volta");
  // Neither merged again nor announced again.
  EXPECT_EQ(passo.out.find("è nella raccolta"), std::string::npos) << passo.out;
  EXPECT_EQ(passo.out.find("La raccolta è pronta"), std::string::npos) << passo.out;
  EXPECT_EQ(inRaccolta("w1"), "");
  EXPECT_EQ(inRaccolta("w1~1"), "sì\n");
  auto p = voce();
  EXPECT_EQ(p.raccolta, std::vector<std::string>{"w1"});
  EXPECT_TRUE(p.coda.empty());
  ASSERT_NE(sessione(p, "w1"), nullptr);
  EXPECT_EQ(sessione(p, "w1")->stato, StatoSessione::lavora);

  // The agent's stop is held once for the undeclared commit.
  const std::string fine = R"({"hook_event_name":"Stop","session_id":"s1","cwd":")" + w1 + R"("})";
  EXPECT_NE(drumo("hook", w1, fine).out.find("commit non ancora dichiarati su w1"), std::string::npos);
  EXPECT_EQ(drumo("hook", w1, fine).out, "");

  // Delivery brings the declared commit to the trunk, and only that one.
  auto consegna = app("consegna");
  EXPECT_EQ(consegna.stato, 0) << consegna.out;
  EXPECT_EQ(consegna.out.substr(0, consegna.out.find('\n')), "Drumo: main ora contiene la raccolta con w1.");
  auto suMain = [&](const std::string& c) {
    return Supporto::esegui("git merge-base --is-ancestor " + c + " main && echo sì", repo.radice(), "", env).out;
  };
  EXPECT_EQ(suMain("w1~1"), "sì\n");
  EXPECT_EQ(suMain("w1"), "");
  EXPECT_EQ(Supporto::leggi(casa / "pronti.json").find("w1"), std::string::npos);
  passo = app("una-volta");
  EXPECT_EQ(inRaccolta("w1"), "");

  // Declared again, it is merged again from its new head, said once.
  ASSERT_EQ(drumo("pronto two", w1).stato, 0);
  passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: w1 è nella raccolta di progetto."), std::string::npos) << passo.out;
  EXPECT_EQ(inRaccolta("w1"), "sì\n");
  EXPECT_EQ(app("una-volta").out.find("è nella raccolta"), std::string::npos);
  EXPECT_EQ(app("consegna").stato, 0);
  EXPECT_EQ(suMain("w1"), "sì\n");
}

TEST_F(App, LaDichiarazioneCopreLaTestaDelSuoMomento) {
  guardia();
  std::string w1 = repo.worktree("w1");
  // The commits' moments, which the branch's reflog keeps, lie either side
  // of the declaration's: the second came before the application looked.
  auto commit = [&](const std::string& file, const std::string& quando) {
    Supporto::scrivi(w1 + "/" + file, file + "\n");
    auto e = env;
    e["GIT_COMMITTER_DATE"] = "@" + quando + " +0000";
    ASSERT_EQ(Supporto::esegui("git add -A && git commit -q -m " + file, w1, "", e).stato, 0);
  };
  commit("one.txt", "1000000000");
  commit("two.txt", "1000000200");
  Supporto::scrivi(casa / "pronti.json",
                   R"({")" + repo.radice() + R"(": {"w1": {"nota": "one", "quando": 1000000100.5}}})");
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_EQ(inRaccolta("w1~1"), "sì\n");
  EXPECT_EQ(inRaccolta("w1"), "");
  auto p = voce();
  EXPECT_EQ(p.raccolta, std::vector<std::string>{"w1"});
  ASSERT_NE(sessione(p, "w1"), nullptr);
  EXPECT_NE(sessione(p, "w1")->stato, StatoSessione::unito);
}

TEST_F(App, LaRaccoltaSegueIlTronco) {
  guardia();
  std::string w1 = repo.worktree("w1");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(w1, "a.txt", "a\n", "a"));
  // A fix made on the trunk by the person.
  repo.commit("correzione.txt", "fix\n");
  EXPECT_EQ(app("consegna").out,
            "Drumo: main è andato avanti per conto suo e la raccolta non lo contiene ancora: non la consegno. DrumoApp "
            "ce lo porta al prossimo passo: riprova dopo.\n");
  auto passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: main è nella raccolta di progetto."), std::string::npos) << passo.out;
  EXPECT_EQ(inRaccolta("main"), "sì\n");
  EXPECT_EQ(inRaccolta("w1"), "sì\n");
  EXPECT_EQ(app("una-volta").out.find("main è nella raccolta"), std::string::npos);
  // Delivery needs no hand work.
  auto consegna = app("consegna");
  EXPECT_EQ(consegna.stato, 0) << consegna.out;
  EXPECT_EQ(consegna.out.substr(0, consegna.out.find('\n')), "Drumo: main ora contiene la raccolta con w1.");
}

TEST_F(App, IlTroncoNellaRaccoltaPassaLaVerifica) {
  guardia();
  Supporto::scrivi(repo.radice() + "/drumo.toml", "verifica = \"test ! -e rotto.txt\"\n");
  std::string w1 = repo.worktree("w1");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(w1, "a.txt", "a\n", "a"));
  const std::string prima = repo.git("rev-parse drumo/raccolta");
  repo.commit("rotto.txt", "x\n");
  auto passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: la raccolta di progetto con main non supera la verifica: resta com'era."),
            std::string::npos)
      << passo.out;
  EXPECT_EQ(repo.git("rev-parse drumo/raccolta"), prima);
  const auto verifica = voce().verifica;
  ASSERT_TRUE(verifica);
  EXPECT_EQ(verifica->esito, "fallita");
  EXPECT_EQ(app("una-volta").out.find("non supera la verifica: resta"), std::string::npos);  // said once
  EXPECT_EQ(app("consegna").stato, 1);
  // Mended on the trunk, the trunk comes in on the next pass.
  repo.git("rm -q rotto.txt");
  repo.git("commit -qm via");
  passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: main è nella raccolta di progetto."), std::string::npos) << passo.out;
  EXPECT_EQ(app("consegna").stato, 0);
}

TEST_F(App, UnoScontroTraTroncoERaccoltaSiDiceUnaVolta) {
  guardia();
  std::string w1 = repo.worktree("w1");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(w1, "LEGGIMI.md", "dal ramo\n", "leggimi"));
  const std::string prima = repo.git("rev-parse drumo/raccolta");
  repo.commit("LEGGIMI.md", "dal tronco\n");

  auto passo = app("una-volta");
  const std::string detto = "Drumo: la raccolta di progetto si scontra con main su: LEGGIMI.md.";
  EXPECT_NE(passo.out.find(detto), std::string::npos) << passo.out;
  EXPECT_EQ(repo.git("rev-parse drumo/raccolta"), prima);  // the collection stays as it was
  passo = app("una-volta");
  EXPECT_EQ(passo.out.find(detto), std::string::npos) << passo.out;
  EXPECT_NE(app("apri").out.find("\n  La raccolta non segue main: scontro su LEGGIMI.md"), std::string::npos);
  auto rifiutata = app("consegna");
  EXPECT_EQ(rifiutata.stato, 1);
  EXPECT_EQ(rifiutata.out,
            "Drumo: main si scontra con la raccolta su: LEGGIMI.md: non la consegno. Unisci a mano drumo/raccolta in "
            "main, risolvi e salva; poi, dopo un passo di DrumoApp, riprova.\n");

  // Resolved by hand on the trunk, as the README says: the next pass brings
  // the trunk in and delivery works.
  Supporto::esegui("git merge -q drumo/raccolta", repo.radice(), "", env);
  Supporto::scrivi(repo.radice() + "/LEGGIMI.md", "insieme\n");
  repo.git("commit -qam risolto");
  passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: main è nella raccolta di progetto."), std::string::npos) << passo.out;
  auto consegna = app("consegna");
  EXPECT_EQ(consegna.stato, 0) << consegna.out;
  EXPECT_EQ(Supporto::leggi(repo.radice() + "/LEGGIMI.md"), "insieme\n");
}

TEST_F(App, ChiUnisceLaRaccoltaNonPrendeIFileDegliAltri) {
  guardia();
  std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2"), tre = repo.worktree("agente-3");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(uno, "a.txt", "a\n", "a"));
  repo.commit("z.txt", "ancora\n", uno);  // agente-1 works on, undeclared
  repo.commit("b.txt", "b\n", due);
  // agente-2 catches up with the collection, as Drumo tells agents to.
  auto unione = Supporto::esegui("git merge -q --no-edit drumo/raccolta", due, "", env);
  ASSERT_EQ(unione.stato, 0) << unione.out << unione.err;
  ASSERT_EQ(app("una-volta").stato, 0);
  auto p = voce();
  ASSERT_NE(sessione(p, "agente-2"), nullptr);
  EXPECT_EQ(sessione(p, "agente-2")->file, std::vector<std::string>{"b.txt"});
  ASSERT_NE(sessione(p, "agente-1"), nullptr);
  EXPECT_EQ(sessione(p, "agente-1")->file, (std::vector<std::string>{"a.txt", "z.txt"}));

  // The warning about a.txt names the branch that wrote it.
  auto avviso = drumo("hook", tre,
                      R"({"hook_event_name":"PreToolUse","cwd":")" + tre +
                          R"(","tool_name":"Edit","tool_input":{"file_path":")" + tre + R"(/a.txt"}})");
  EXPECT_NE(avviso.out.find("è già stato modificato dal ramo agente-1"), std::string::npos) << avviso.out;
  EXPECT_EQ(avviso.out.find("agente-2"), std::string::npos) << avviso.out;
}

TEST_F(App, IlDiarioMostraUnaVerificaFallita) {
  guardia();
  Supporto::scrivi(repo.radice() + "/drumo.toml",
                   "verifica = \"for i in 1 2 3 4 5 6 7; do echo riga $i; done; exit 1\"\n");
  std::string uno = repo.worktree("agente-1");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(uno, "a.txt", "a\n", citato("la a")));

  auto diario = app("diario");
  EXPECT_EQ(diario.stato, 0);
  std::vector<std::string> righe;
  for (size_t i = 0, j; i < diario.out.size(); i = j + 1) {
    j = diario.out.find('\n', i);
    if (j == std::string::npos) j = diario.out.size();
    // Past the moment: what happened.
    righe.push_back(diario.out.substr(i, j - i).substr(diario.out[i] == ' ' ? 0 : 21));
  }
  const std::string testa = repo.git("rev-parse --short=7 agente-1").substr(0, 7);
  std::vector<std::string> attese = {
      "agente-1 si dichiara pronto (" + testa + "): la a",
      "verifica dopo agente-1: for i in 1 2 3 4 5 6 7; do echo riga $i; done; exit 1, fallita in ",
  };
  for (int i = 1; i <= 7; ++i) attese.push_back("    riga " + std::to_string(i));
  attese.push_back("avviso: Un ramo è da sistemare: progetto: agente-1 non supera la verifica");
  ASSERT_EQ(righe.size(), attese.size()) << diario.out;
  for (size_t i = 0; i < attese.size(); ++i) EXPECT_EQ(righe[i].substr(0, attese[i].size()), attese[i]);

  // The panel view shows the last five lines of the failed verification.
  auto apri = app("apri");
  EXPECT_NE(apri.out.find("(fallita)\n    riga 3\n    riga 4\n    riga 5\n    riga 6\n    riga 7"), std::string::npos)
      << apri.out;
  EXPECT_EQ(apri.out.find("riga 2"), std::string::npos);

  EXPECT_EQ(app("diario " + citato(uno) + " --tutto").out, diario.out);  // from any worktree of the project
  Supporto::CartellaTemporanea fuori;
  EXPECT_EQ(app("diario " + citato(fuori.percorso())).stato, 1);
  EXPECT_EQ(app("diario --tanto").stato, 1);
  Supporto::Repo altro;
  EXPECT_EQ(app("diario", altro.radice()).out, "Drumo: il diario di " + altro.radice() + " è vuoto.\n");
}

TEST_F(App, IlDiarioTieneUnioniTroncoEConsegna) {
  guardia();
  std::string uno = repo.worktree("agente-1");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(uno, "a.txt", "a\n", "a"));
  repo.commit("fix.txt", "fix\n");
  ASSERT_EQ(app("una-volta").stato, 0);
  ASSERT_EQ(app("consegna").stato, 0);

  std::vector<std::string> tipi;
  for (const auto& voce : std::filesystem::directory_iterator(casa / "diari")) {
    if (voce.path().extension() != ".jsonl") continue;
    std::istringstream righe(Supporto::leggi(voce.path()));
    for (std::string riga; std::getline(righe, riga);) {
      Json e = Json::parse(riga);
      EXPECT_TRUE(e["quando"].is_number());
      tipi.push_back(e["tipo"].get<std::string>() + (e["tipo"] == "avviso" ? " " + e["chiave"].get<std::string>() : ""));
    }
  }
  EXPECT_EQ(tipi, (std::vector<std::string>{"dichiarazione", "unione", "avviso raccolta|" + repo.radice() + "|agente-1",
                                            "tronco", "consegna"}));
}

TEST_F(App, LaSpesaDelGiornoArrivaNelRegistro) {
  guardia(R"(, "budget": 10)");
  EXPECT_EQ(app("spesa " + citato(repo.radice()) + " 4.5").stato, 0);
  EXPECT_EQ(app("spesa " + citato(repo.radice()) + " 8").stato, 0);
  EXPECT_EQ(app("spesa " + citato(repo.radice()) + " tanti").stato, 1);
  auto esito = app("una-volta");
  auto p = voce();
  EXPECT_DOUBLE_EQ(p.spesaOggi, 12.5);
  EXPECT_DOUBLE_EQ(p.budget, 10);
  EXPECT_NE(esito.out.find("Budget superato: progetto: oggi gli agenti hanno speso $12.50, il tetto è $10.00"),
            std::string::npos)
      << esito.out;
}

}  // namespace

// The usage line comes from the command table, byte for byte as people know it.
TEST_F(App, ParolaSconosciutaStampaLUso) {
  const auto esito = app("aiuto");
  EXPECT_EQ(esito.stato, 1);
  EXPECT_EQ(esito.out,
            "Uso: DrumoApp [corri [--ogni SECONDI] [--porta N] [--senza-pannello]]  |  DrumoApp una-volta  |  "
            "DrumoApp guarda [CARTELLA] [--git|--squadra] [--senza-sandbox|--con-sandbox]  |  DrumoApp lascia [CARTELLA] [--git|--squadra]  |  "
            "DrumoApp agente NOME [CARTELLA] [--da tronco|raccolta] [--avvia]  |  DrumoApp attacca NOME [CARTELLA]  |  DrumoApp congeda NOME [CARTELLA] [--forza]  |  "
            "DrumoApp pulisci [CARTELLA]  |  DrumoApp consegna [CARTELLA]  |  DrumoApp spesa CARTELLA DOLLARI  |  "
            "DrumoApp riprova RAMO [CARTELLA]  |  DrumoApp apri [--nuovo-token]  |  DrumoApp diario [CARTELLA] [--tutto]  |  "
            "DrumoApp dimostra\n");
}

// A user's or a terminal's stop ends the loop in the middle of its pause, and
// the program leaves by itself, with status 0. SIGHUP used to kill it.
TEST_F(App, CorriSiFermaAOgniSegnaleDiArresto) {
  guardia();
  for (int segnale : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(segnale));
    std::filesystem::remove(casa / "registro.json");
    Supporto::Sfondo corri({DRUMO_APP_BIN, "corri", "--ogni", "600", "--porta", "0"}, repo.radice(), env);
    // The first pass writes the registry; the signal then lands in the pause.
    bool finito = false;
    while (!std::filesystem::exists(casa / "registro.json") && !(finito = !corri.vivo()))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(finito) << "DrumoApp ended before its first pass: " << corri.ferma(SIGKILL);
    EXPECT_EQ(corri.ferma(segnale), 0);
  }
}

// corri left alone asks git nothing after its first pass, and still shows an
// edit and a commit of an agent in the registry within a few passes.
TEST_F(App, CorriInOzioNonChiedeNullaAGit) {
  guardia();
  const std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "a\n", uno);
  const std::string traccia = casa / "traccia";
  auto conTraccia = env;
  conTraccia["GIT_TRACE"] = traccia;
  Supporto::Sfondo corri({DRUMO_APP_BIN, "corri", "--ogni", "0.2", "--senza-pannello"}, repo.radice(), conTraccia);
  auto gitContati = [&] {
    const std::string testo = Supporto::leggi(traccia);
    size_t n = 0;
    for (size_t i = testo.find("trace: built-in: git "); i != std::string::npos;
         i = testo.find("trace: built-in: git ", i + 1))
      ++n;
    return n;
  };
  // Waits, up to a deadline, for `quante` more rewrites of the registry or
  // for an entry that satisfies `basta`.
  auto aspetta = [&](size_t quante, const std::function<bool(const ProgettoRegistro&)>& basta) {
    std::set<double> stampi;
    for (int i = 0; i < 300; ++i) {
      if (auto r = leggiRegistro(casa / "registro.json")) {
        stampi.insert(r->aggiornato);
        auto p = r->progetti.find(repo.radice());
        if (basta && p != r->progetti.end() && basta(p->second)) return true;
        if (!basta && stampi.size() > quante) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // The first pass writes the registry after all its git; three more passes
  // after it start none.
  ASSERT_TRUE(aspetta(0, {}));
  const size_t dopoIlPrimo = gitContati();
  EXPECT_GT(dopoIlPrimo, 0u);
  EXPECT_TRUE(aspetta(3, {}));
  EXPECT_EQ(gitContati(), dopoIlPrimo);

  Supporto::scrivi(uno + "/b.txt", "b\n");
  EXPECT_TRUE(aspetta(0, [&](const ProgettoRegistro& p) {
    const Sessione* s = sessione(p, "agente-1");
    return s && s->sporchi == std::vector<std::string>{"b.txt"};
  }));
  repo.git("add b.txt", uno);
  repo.git("commit -qm b", uno);
  EXPECT_TRUE(aspetta(0, [&](const ProgettoRegistro& p) {
    const Sessione* s = sessione(p, "agente-1");
    return s && s->sporchi.empty() && s->file == std::vector<std::string>{"a.txt", "b.txt"};
  }));
  EXPECT_EQ(corri.ferma(SIGTERM), 0);
}
