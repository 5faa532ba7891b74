// drumo hook through the real program: a data folder of its own, a registry
// file, real worktrees whose heads the hook reads, and the answer lines
// compared byte for byte.
#include "core/impronta.h"
#include "core/json.h"
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Supporto::CartellaTemporanea;
using Supporto::Repo;

std::string sostituisci(std::string testo, const std::string& da, const std::string& a) {
  for (size_t i = testo.find(da); i != std::string::npos; i = testo.find(da, i + a.size()))
    testo.replace(i, da.size(), a);
  return testo;
}

class Hook : public ::testing::Test {
protected:
  Hook() {
    uno = repo.worktree("agente-1");
    due = repo.worktree("agente-2");
    registro = Registro{0, {{repo.radice(), progetto()}}};
  }

  ProgettoRegistro progetto() const {
    ProgettoRegistro p{"progetto", "main", true, {}, {}, {}, {}};
    Sessione a{"1", "agente-1", uno, uno, StatoSessione::lavora, 0, {"a.txt"}, {}, ""};
    Sessione b{"2", "agente-2", due, due, StatoSessione::lavora, 150, {"src/b.md"}, {}, ""};
    p.sessioni = {a, b};
    p.riservati = {"npm test"};
    p.prenotazioni = {{"agente-2", {"Docs/"}, Sistema::adesso()}};
    return p;
  }
  ProgettoRegistro& p() { return registro.progetti.at(repo.radice()); }
  Sessione& mia() { return p().sessioni[0]; }

  /// Writes the registry, fresh.
  void pubblica() {
    registro.aggiornato = Sistema::adesso();
    Supporto::scrivi(casa / "registro.json", JsonTesto::compatto(codifica(registro)));
  }

  Supporto::Esito hook(const std::string& ingresso) const {
    return Supporto::eseguiProgramma({DRUMO_BIN, "hook"}, repo.radice(), ingresso, {{"DRUMO_HOME", casa.percorso()}});
  }
  /// The answer line of one event; the process must end well and quietly.
  std::string risposta(const Json& ingresso) const {
    auto esito = hook(JsonTesto::compatto(ingresso));
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.err, "");
    return esito.out;
  }
  Json evento(const std::string& nome, const std::string& cwd, const std::string& sessione = "s1") const {
    Json e = {{"hook_event_name", nome}, {"cwd", cwd}};
    if (!sessione.empty()) e["session_id"] = sessione;
    return e;
  }
  Json strumento(const std::string& nome, const Json& argomenti, const std::string& sessione = "s1") const {
    Json e = evento("PreToolUse", uno, sessione);
    e["tool_name"] = nome;
    e["tool_input"] = argomenti;
    return e;
  }

  /// The line of a PreToolUse refused for `motivo`.
  static std::string nega(const std::string& motivo) {
    return JsonTesto::compatto(Json{{"hookSpecificOutput",
                                     {{"hookEventName", "PreToolUse"},
                                      {"permissionDecision", "deny"},
                                      {"permissionDecisionReason", motivo}}}}) +
           "\n";
  }

  Json promemoria() const {
    auto json = JsonTesto::analizza(Supporto::leggi(casa / "promemoria.json"));
    return json ? *json : Json::object();
  }
  std::string testa(const std::string& cartella) {
    std::string t = repo.git("rev-parse HEAD", cartella);
    return t.substr(0, t.find('\n'));
  }

  /// An expected line: E stands for the program's quoted real path, as it
  /// appears inside a JSON string.
  static std::string riga(const std::string& modello) {
    const std::string vero = std::filesystem::canonical(DRUMO_BIN).string();
    return sostituisci(modello, "@E", "\\\"" + vero + "\\\"") + "\n";
  }

  CartellaTemporanea casa;
  Repo repo;
  std::string uno, due;
  Registro registro;
};

TEST_F(Hook, RispondeConLeRigheEsatte) {
  pubblica();
  struct Caso {
    const char* nome;
    Json ingresso;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {"a push is denied", strumento("Bash", {{"command", "git push"}}),
       riga(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
            R"("permissionDecisionReason":"Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo."}})")},
      {"a reserved command is sent through the program", strumento("Bash", {{"command", "npm test"}}),
       riga(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
            R"("permissionDecisionReason":"Drumo: npm test si lancia uno alla volta. Usa: @E fai \"npm test\""}})")},
      {"a reserved folder is denied", strumento("Write", {{"file_path", uno + "/Docs/guida.md"}}),
       riga(R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)"
            R"("permissionDecisionReason":"Drumo: Docs/guida.md è prenotato dal ramo agente-2. Lavora su altri )"
            R"(file, oppure chiedi a chi usa Drumo di liberarlo."}})")},
      {"a file another branch changed gets context",
       strumento("NotebookEdit", {{"notebook_path", uno + "/src/b.md"}}),
       riga(R"({"hookSpecificOutput":{"additionalContext":"Drumo: il file src/b.md è già stato modificato dal )"
            R"(ramo agente-2 (al lavoro, 2 minuti fa). Prima di cambiarlo guarda cosa ha fatto: git diff )"
            R"(main...agente-2 -- \"src/b.md\"","hookEventName":"PreToolUse"}})")},
      {"the session start lists the other branches", evento("SessionStart", uno),
       riga(R"({"hookSpecificOutput":{"additionalContext":"Drumo tiene d'occhio questo progetto. Non unire e )"
            R"(non fare push: quando hai finito e salvato tutto, lancia @E pronto \"cosa hai fatto\".\n)"
            R"(agente-2 (al lavoro): src/b.md","hookEventName":"SessionStart"}})")},
      {"a clean file: nothing", strumento("Edit", {{"file_path", uno + "/nuovo.txt"}}), ""},
      {"an event the guard does not know: nothing", evento("UserPromptSubmit", uno), ""},
  };
  for (int volta = 0; volta < 2; ++volta)
    for (const auto& c : casi) {
      // Denials and ordinary context are given every time, without reminders.
      SCOPED_TRACE(std::string(c.nome) + (volta ? " (again)" : ""));
      EXPECT_EQ(risposta(c.ingresso), c.atteso);
    }
}

TEST_F(Hook, BloccaLoStopSoloDopoCommitEUnaVoltaPerSessione) {
  pubblica();
  const std::string blocco = riga(R"({"decision":"block","reason":"Drumo: hai commit non ancora dichiarati su )"
                                  R"(agente-1. Se hai finito lancia @E pronto \"cosa hai fatto\", altrimenti )"
                                  R"(prosegui."})");
  // Started in a subfolder: the head is read from the session's worktree.
  Supporto::scrivi(uno + "/src/x", "");
  EXPECT_NE(risposta(evento("SessionStart", uno + "/src")), "");
  EXPECT_EQ(promemoria()["testa:s1"]["testa"], testa(uno));

  EXPECT_EQ(risposta(evento("Stop", uno)), "");
  repo.commit("a.txt", "lavoro", uno);
  EXPECT_EQ(risposta(evento("Stop", uno)), blocco);
  EXPECT_EQ(risposta(evento("Stop", uno)), "");
  EXPECT_TRUE(promemoria()["s1"].is_number());

  Json attivo = evento("Stop", uno, "s2");
  attivo["stop_hook_active"] = true;
  EXPECT_EQ(risposta(attivo), "");
  // A session whose start was never seen has nothing to compare: blocked, once.
  EXPECT_EQ(risposta(evento("Stop", uno, "s2")), blocco);
  EXPECT_EQ(risposta(evento("Stop", uno, "s2")), "");
  // Without a session id the folder is the key, shared by whoever stops there.
  EXPECT_EQ(risposta(evento("Stop", uno, "")), blocco);
  Json numerico = evento("Stop", uno, "");
  numerico["session_id"] = 7;
  EXPECT_EQ(risposta(numerico), "");
  EXPECT_TRUE(promemoria()[uno].is_number());
}

// The agent commits its branch's first commit and stops at once, before the
// application's next pass: the registry still lists no file for the branch,
// at the head it last saw. The commit is undeclared all the same; once
// declared at that head, the branch may stop.
TEST_F(Hook, LoStopDopoIlPrimoCommitPrimaDelPassaggio) {
  mia().file = {};
  mia().testa = testa(uno);
  pubblica();
  const std::string blocco = riga(R"({"decision":"block","reason":"Drumo: hai commit non ancora dichiarati su )"
                                  R"(agente-1. Se hai finito lancia @E pronto \"cosa hai fatto\", altrimenti )"
                                  R"(prosegui."})");
  EXPECT_NE(risposta(evento("SessionStart", uno)), "");
  EXPECT_EQ(risposta(evento("Stop", uno)), "");
  repo.commit("primo.txt", "primo", uno);
  EXPECT_EQ(risposta(evento("Stop", uno)), blocco);

  // Another session commits again and declares the branch with drumo pronto.
  Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
  EXPECT_NE(risposta(evento("SessionStart", uno, "s2")), "");
  repo.commit("secondo.txt", "secondo", uno);
  const auto pronto = Supporto::eseguiProgramma({DRUMO_BIN, "pronto", "fatto"}, uno, "",
                                                {{"DRUMO_HOME", casa.percorso()}});
  ASSERT_EQ(pronto.stato, 0) << pronto.out;
  EXPECT_EQ(risposta(evento("Stop", uno, "s2")), "");
  // A commit after the declaration is undeclared again.
  EXPECT_NE(risposta(evento("SessionStart", uno, "s3")), "");
  repo.commit("terzo.txt", "terzo", uno);
  EXPECT_EQ(risposta(evento("Stop", uno, "s3")), blocco);
}

// Who waits for the person: recorded by the events that begin a wait,
// answered with nothing, and cleared by the next prompt or tool event.
TEST_F(Hook, RicordaChiAspettaLaPersona) {
  auto attese = [&] {
    auto json = JsonTesto::analizza(Supporto::leggi(casa / "attese.json"));
    return json ? *json : Json::object();
  };
  // Without a registry nothing at all is written.
  Json avviso = evento("Notification", uno + "/src");
  avviso["message"] = "Claude needs your permission to use Bash";
  EXPECT_EQ(risposta(avviso), "");
  EXPECT_FALSE(std::filesystem::exists(casa / "attese.json"));

  pubblica();
  EXPECT_EQ(risposta(avviso), "");
  Json voce = attese()["s1"];
  EXPECT_EQ(voce["perche"], "permesso");
  EXPECT_EQ(voce["radice"], uno);
  EXPECT_EQ(voce["cwd"], uno + "/src");
  EXPECT_EQ(voce["messaggio"], "Claude needs your permission to use Bash");
  EXPECT_TRUE(voce["quando"].is_number());

  // Another session's tool event leaves it; its own clears it.
  EXPECT_EQ(risposta(strumento("Bash", {{"command", "ls"}}, "s2")), "");
  EXPECT_TRUE(attese().contains("s1"));
  EXPECT_EQ(risposta(strumento("Bash", {{"command", "ls"}})), "");
  EXPECT_FALSE(attese().contains("s1"));

  // Keys of any text are found again: other sessions waiting beside them,
  // escapes and letters beyond ASCII in them.
  for (const std::string chiave : {"sè/ü", "con \"virgolette\"", "tab\tqui"}) {
    SCOPED_TRACE(chiave);
    EXPECT_EQ(risposta(evento("Notification", uno, "altra")), "");
    EXPECT_EQ(risposta(evento("Notification", uno, chiave)), "");
    ASSERT_TRUE(attese().contains(chiave));
    EXPECT_EQ(risposta(strumento("Bash", {{"command", "ls"}}, chiave)), "");
    EXPECT_FALSE(attese().contains(chiave));
    EXPECT_TRUE(attese().contains("altra"));
  }
  EXPECT_EQ(risposta(strumento("Bash", {{"command", "ls"}}, "altra")), "");

  // A turn that ends waits; the person's next prompt clears it.
  EXPECT_NE(risposta(evento("SessionStart", uno)), "");
  EXPECT_EQ(risposta(evento("Stop", uno)), "");
  EXPECT_EQ(attese()["s1"]["perche"], "turno");
  Json prompt = evento("UserPromptSubmit", uno);
  prompt["prompt"] = "vai avanti";
  EXPECT_EQ(risposta(prompt), "");
  EXPECT_FALSE(attese().contains("s1"));

  // A stop the guard refuses sends the agent back to work: no wait until the
  // stop that goes through.
  repo.commit("a.txt", "lavoro", uno);
  EXPECT_NE(risposta(evento("Stop", uno, "s5")), "");
  EXPECT_FALSE(attese().contains("s5"));
  EXPECT_EQ(risposta(evento("Stop", uno, "s5")), "");
  EXPECT_EQ(attese()["s5"]["perche"], "turno");

  // Outside every watched project nothing is recorded.
  const std::string fuori = casa / "fuori";
  std::filesystem::create_directories(fuori);
  EXPECT_EQ(risposta(evento("Notification", fuori, "s6")), "");
  EXPECT_FALSE(attese().contains("s6"));
}

TEST_F(Hook, NessunaTestaDaRicordareDoveNonSiLegge) {
  const std::string altrove = casa / "altrove";
  std::filesystem::create_directories(altrove);
  p().cartelle = {altrove};
  pubblica();
  EXPECT_NE(risposta(evento("SessionStart", altrove, "s3")), "");
  EXPECT_FALSE(promemoria().contains("testa:s3"));
}

TEST_F(Hook, IlRamoDaSistemareUnaVoltaPerTesto) {
  mia().stato = StatoSessione::daSistemare;
  mia().scontro = Scontro{"agente-2", {"a.txt"}};
  pubblica();
  const std::string testo =
      "Drumo: il tuo ramo agente-1 non si unisce. Si scontra con agente-2 su: a.txt. Aggiornati con git merge "
      "drumo/raccolta, sistema i conflitti, salva e rilancia \"" +
      std::filesystem::canonical(DRUMO_BIN).string() + "\" pronto.";
  const Json modifica = strumento("Edit", {{"file_path", uno + "/a.txt"}});
  EXPECT_EQ(risposta(modifica), JsonTesto::compatto(Json{{"hookSpecificOutput",
                                                          {{"hookEventName", "PreToolUse"},
                                                           {"additionalContext", testo}}}}) +
                                    "\n");
  EXPECT_TRUE(promemoria()["sistemare:s1:" + std::to_string(impronta(testo))].is_number());
  EXPECT_EQ(risposta(modifica), "");
  EXPECT_EQ(risposta(strumento("Bash", {{"command", "ls"}})), "");
  // Another session is told too.
  EXPECT_NE(risposta(strumento("Edit", {{"file_path", uno + "/a.txt"}}, "s9")), "");

  // A new clash is a new text, shown once more.
  mia().scontro = Scontro{"agente-2", {"a.txt", "b.txt"}};
  pubblica();
  const std::string nuova = risposta(modifica);
  EXPECT_NE(nuova.find("su: a.txt, b.txt."), std::string::npos) << nuova;
  EXPECT_EQ(risposta(modifica), "");
}

TEST_F(Hook, DimenticaIPromemoriaDopoTreGiorni) {
  pubblica();
  const double ora = Sistema::adesso();
  Supporto::scrivi(casa / "promemoria.json",
                   JsonTesto::bello(Json{{"s1", ora - 259300},
                                         {"testa:vecchia", {{"testa", "abc"}, {"quando", ora - 300000}}},
                                         {"sistemare:s1:123", ora - 259210},
                                         {"recente", ora - 100},
                                         {"testa:recente", {{"testa", "def"}, {"quando", ora - 1000}}},
                                         {"testo", "resta"}}));
  // The stop marker of s1 is four days old: the stop is blocked again.
  EXPECT_NE(risposta(evento("Stop", uno)), "");
  Json dopo = promemoria();
  EXPECT_FALSE(dopo.contains("testa:vecchia"));
  EXPECT_FALSE(dopo.contains("sistemare:s1:123"));
  EXPECT_GE(dopo["s1"].get<double>(), ora);
  EXPECT_TRUE(dopo.contains("recente"));
  EXPECT_TRUE(dopo.contains("testa:recente"));
  EXPECT_EQ(dopo["testo"], "resta");
  EXPECT_TRUE(Supporto::esiste(casa / "promemoria.json.lock"));
}

TEST_F(Hook, IngressoCattivoNonStampaNienteEFinisceBene) {
  pubblica();
  const std::string bash = R"({"hook_event_name":"PreToolUse","cwd":")" + uno + R"(","tool_name":"Bash",)";
  const std::vector<std::pair<const char*, std::string>> casi = {
      {"empty", ""},
      {"binary garbage", std::string("\x00\xff\x7f{[\"\x01", 7)},
      {"an array", "[]"},
      {"no folder", R"({"hook_event_name":"Stop"})"},
      {"invalid UTF-8 in a string", bash + "\"tool_input\":{\"command\":\"git push \xc3\x28\"}}"},
      {"tool_input a string", bash + R"("tool_input":"git push"})"},
      {"tool_input a number", bash + R"("tool_input":3})"},
      {"tool_input an array", bash + R"("tool_input":[{"command":"git push"}]})"},
      {"tool_input null", bash + R"("tool_input":null})"},
      {"a truncated object", bash + R"("tool_input":{"command":"git push")"},
      {"50 MB of garbage", std::string(50'000'000, '{')},
  };
  for (const auto& [nome, ingresso] : casi) {
    SCOPED_TRACE(nome);
    auto esito = hook(ingresso);
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.out, "");
    EXPECT_EQ(esito.err, "");
  }

  // A 50 MB command still gets its one answer line.
  auto grande = hook(bash + R"("tool_input":{"command":"npm test )" + std::string(50'000'000, 'x') + "\"}}");
  EXPECT_EQ(grande.stato, 0);
  ASSERT_TRUE(grande.out.ends_with("\n"));
  EXPECT_EQ(grande.out.find('\n'), grande.out.size() - 1);
  auto risposta = JsonTesto::analizza(grande.out.substr(0, grande.out.size() - 1));
  ASSERT_TRUE(risposta);
  EXPECT_EQ((*risposta)["hookSpecificOutput"]["permissionDecision"], "deny");
}

TEST_F(Hook, SenzaRegistroNonFaNiente) {
  const std::string inizio = JsonTesto::compatto(evento("SessionStart", uno));
  for (const auto& [nome, contenuto] : std::vector<std::pair<const char*, std::optional<std::string>>>{
           {"no file", std::nullopt},
           {"not JSON", "{"},
           {"a project without a required key", R"({"aggiornato": 1, "progetti": {"/p": {"nome": "p"}}})"}}) {
    SCOPED_TRACE(nome);
    if (contenuto) Supporto::scrivi(casa / "registro.json", *contenuto);
    auto esito = hook(inizio);
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.out, "");
    EXPECT_FALSE(Supporto::esiste(casa / "promemoria.json"));
  }
  // A stale registry: the guard is silent, but the start is still remembered.
  registro.aggiornato = Sistema::adesso() - 121;
  Supporto::scrivi(casa / "registro.json", JsonTesto::compatto(codifica(registro)));
  EXPECT_EQ(hook(inizio).out, "");
  EXPECT_EQ(promemoria()["testa:s1"]["testa"], testa(uno));
}

// The ways around the guard that agents really take, each next to what must
// still pass: git's checks switched off, reserved files written through the
// shell or by a relative path, Drumo's own files.
TEST_F(Hook, RifiutaLeScorciatoieAccantoAQuelloCheResta) {
  p().prenotazioni.push_back({"agente-1", {"mia/"}, Sistema::adesso()});
  pubblica();
  const std::string controlli =
      "Drumo: i controlli di git restano accesi: niente --no-verify e niente core.hooksPath.";
  const std::string prenotata =
      "Drumo: Docs/guida.md è prenotato dal ramo agente-2. Lavora su altri file, oppure chiedi a chi usa Drumo di "
      "liberarlo.";
  const std::string soloDrumo = "Drumo: i file di Drumo li scrive solo Drumo.";
  auto bash = [&](const std::string& comando) { return strumento("Bash", {{"command", comando}}); };
  struct Caso {
    const char* nome;
    Json ingresso;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {"commit che salta gli hook", bash("git commit --no-verify -m x"), nega(controlli)},
      {"hook di git in un'altra cartella", bash("git -c core.hooksPath=/dev/null commit -m x"), nega(controlli)},
      {"hook di git spostati per sempre", bash("git config core.hooksPath .vuota"), nega(controlli)},
      {"commit -n in un gruppo di opzioni", bash("git commit -anm x"), nega(controlli)},
      // The raw line is read on purpose, so no quoting hides the option: a
      // message that mentions it is refused too, and the agent rephrases it.
      {"messaggio che nomina l'opzione", bash("git commit -m \"tolgo --no-verify dal README\""), nega(controlli)},
      {"commit qualunque", bash("git commit -m \"sistema il parser\""), ""},

      {"cat con heredoc", bash("cat > Docs/guida.md <<EOF\nciao\nEOF"), nega(prenotata)},
      {"sed sul posto", bash("sed -i 's/a/b/' Docs/guida.md"), nega(prenotata)},
      {"tee", bash("echo x | tee Docs/guida.md"), nega(prenotata)},
      {"cp sopra", bash("cp nuovo.md Docs/guida.md"), nega(prenotata)},
      {"mv via", bash("mv Docs/guida.md vecchia.md"), nega(prenotata)},
      {"rm", bash("rm Docs/guida.md"), nega(prenotata)},
      {"output scartato", bash("echo x > /dev/null"), ""},
      {"cp tra file liberi", bash("cp a b"), ""},
      {"le proprie prenotazioni", bash("echo x > mia/a.txt && sed -i s/x/y/ mia/a.txt"), ""},

      {"percorso relativo di uno strumento", strumento("Write", {{"file_path", "Docs/guida.md"}}), nega(prenotata)},
      {"relativo libero", strumento("Write", {{"file_path", "src/nuovo.md"}}), ""},
      {"relativo proprio", strumento("Edit", {{"file_path", "mia/a.txt"}}), ""},

      {"config.json", strumento("Write", {{"file_path", casa / "config.json"}}), nega(soloDrumo)},
      {"il registro dalla shell", bash("echo {} > " + (casa / "registro.json")), nega(soloDrumo)},
      {"leggere il registro", bash("cat " + (casa / "registro.json")), ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(risposta(c.ingresso), c.atteso);
  }
}

// The Bash guard reads a line as the shell does: every spelling agents use
// to write a file another branch reserved is refused, through the real
// program, next to the lines that must still pass.
TEST_F(Hook, LeggeLaRigaComeLaShell) {
  p().prenotazioni = {{"agente-2", {"Docs/", "src/a.c"}, Sistema::adesso()},
                      {"agente-1", {"mia/"}, Sistema::adesso()}};
  pubblica();
  std::filesystem::create_directories(uno + "/src");
  std::filesystem::create_directory_symlink(uno + "/src", uno + "/scorciatoia");
  Supporto::scrivi(uno + "/fix.diff", "diff --git a/src/a.c b/src/a.c\n--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-x\n+y\n");
  Supporto::scrivi(uno + "/libera.diff", "--- a/src/libero.c\t2026-01-01\n+++ b/src/libero.c\t2026-01-02\n@@ -1 +1 @@\n");
  auto prenotato = [&](const std::string& file) {
    return nega("Drumo: " + file + " è prenotato dal ramo agente-2. Lavora su altri file, oppure chiedi a chi usa "
                "Drumo di liberarlo.");
  };
  const std::string a = prenotato("src/a.c");
  const std::string docs = prenotato("Docs/");
  const std::string worktree = nega("Drumo: " + due + " è il worktree di agente-2: lavora solo nel tuo.");
  const std::string comandi =
      nega("Drumo: DrumoApp lo comanda chi usa Drumo, alla tastiera, non un agente. Se serve, chiediglielo.");
  const std::string io = nega(
      "Drumo: DRUMO_IO è di Drumo e di chi lo usa alla tastiera, non di un agente: lancia il comando senza.");
  const std::string pannello = nega(
      "Drumo: il pannello di Drumo è di chi lo usa alla tastiera, non di un agente: non leggerne l'indirizzo e non "
      "chiamarlo.");
  const std::string soloDrumo = nega("Drumo: i file di Drumo li scrive solo Drumo.");
  struct Caso {
    std::string riga;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      // Quoting, cd, subshells, lines read again.
      {"cat > \"src/a.c\" <<'EOF'\nint main() {}\nEOF", a},
      {"cat >src/a.c <<EOF\nx\nEOF", a},
      {"sed -i 's/a/b/' \"src/a.c\"", a},
      {"sed -i -e 's/a/b/' 'src'/a.c", a},
      {"cd src && echo x > a.c", a},
      {"cd src; cd ..; cd ./src && echo x >> ./a.c", a},
      {"(cd src; echo x | tee a.c)", a},
      {"{ cd src; rm a.c; }", a},
      {"sh -c \"echo x > src/a.c\"", a},
      {"bash -c 'echo x > \"src/a.c\"'", a},
      {"zsh -c \"cd src && rm a.c\"", a},
      {"eval 'rm src/a.c'", a},
      {"echo $(rm src/a.c)", a},
      // Wrappers, a leading backslash, a full path.
      {"\\rm src/a.c", a},
      {"/bin/rm src/a.c", a},
      {"echo x | sudo tee src/a.c", a},
      {"command cp x src/a.c", a},
      {"timeout 5 cp x src/a.c", a},
      {"env FOO=1 nice -n 5 nohup cp x src/a.c", a},
      {"ls | xargs rm src/a.c", a},
      {"exec 3> src/a.c", a},
      {"time -p cp x src/a.c", a},
      // The folder as the shell knows it.
      {"echo x > $PWD/src/a.c", a},
      {"echo x > \"${PWD}/src/a.c\"", a},
      {"echo x > ~/src/a.c", a},
      {"echo x > \"$HOME/src/a.c\"", a},
      {"echo x > ${HOME}/src/a.c", a},
      // The writers agents use.
      {"perl -pi -e 's/a/b/' src/a.c", a},
      {"perl -i.bak -pe 's/a/b/' src/a.c", a},
      {"install -m 644 x src/a.c", a},
      {"ln -sf ../x src/a.c", a},
      {"rsync -a x src/a.c", a},
      {"git checkout -- src/a.c", a},
      {"git checkout HEAD~1 -- src/a.c", a},
      {"git restore src/a.c", a},
      {"cp -t src a.c", a},
      {"git apply fix.diff", a},
      {"git apply -p1 --index < fix.diff", a},
      // The shell opens the patch where the line runs, not in -C's folder.
      {"git -C src apply -p2 < fix.diff", a},
      {"patch -p1 < fix.diff", a},
      {"patch -p1 -i fix.diff", a},
      {"cd src && patch -p0 a.c ../libera.diff", a},
      {"cp guida.md Docs/", prenotato("Docs/guida.md")},
      {"mv guida.md Docs", prenotato("Docs/guida.md")},
      {"mv src vecchio", a},
      {"rm -r src", a},
      {"rm -rf Docs", docs},
      {"rm -rf .", docs},
      // Paths as they land: another worktree, the main one, a link.
      {"echo x > ../wt-agente-2/nuovo.txt", worktree},
      {"rm -rf " + due, worktree},
      {"cd " + due + " && touch x", worktree},
      {"echo x > " + repo.radice() + "/src/a.c", a},
      {"echo x > scorciatoia/a.c", a},
      // Drumo's controls are the person's.
      {"DrumoApp lascia ~/lavoro/negozio", comandi},
      {"DrumoApp lascia --git", comandi},
      {"DrumoApp consegna", comandi},
      {"/opt/drumo/bin/DrumoApp guarda .", comandi},
      {"sh -c 'DrumoApp lascia'", comandi},
      {"DRUMO_IO=1 git update-ref refs/heads/main agente-b", io},
      {"export DRUMO_IO=1; git update-ref -d refs/heads/agente-2", io},
      {"env DRUMO_IO=1 git commit -m x", io},
      {"curl -X POST \"http://127.0.0.1:7420/azione/guardia?t=$(sed -n 's/.*t=//p' ~/.drumo/pannello.url)\" -d "
       "'{\"acceso\":false}'",
       pannello},
      {"cat " + casa / "pannello.url", pannello},
      {"curl -s http://localhost:7420/stato", pannello},
      {"nc 127.0.0.1 7420 < richiesta", pannello},
      // The data folder's wall holds for every target.
      {"echo {} > \"" + casa / "config.json" + "\"", soloDrumo},
      {"cd " + casa.percorso() + " && echo {} > registro.json", soloDrumo},
      {"rm -rf " + casa.percorso() + "/..", soloDrumo},
      // What must still pass.
      {"DrumoApp diario; DrumoApp apri; DrumoApp --help", ""},
      {"curl -s http://127.0.0.1:8080/ && echo DRUMO_IO", ""},
      {"grep -rn hooksPath .", ""},
      {"echo \"a > b\"", ""},
      {"cat src/a.c", ""},
      {"cp src/a.c /tmp/x", ""},
      {"git diff > /tmp/d", ""},
      {"[[ b > a ]] && echo si", ""},
      {"awk '$1>3' f", ""},
      {"cat > nuovo.txt <<'EOF'\nrm src/a.c\necho x > src/a.c\nEOF", ""},
      {"cat <<EOF | tee nota.md\nsed -i s/a/b/ src/a.c\nEOF", ""},
      {"echo x > mia/a.txt && sed -i s/x/y/ mia/a.txt && rm -r mia", ""},
      {"cd /tmp && echo x > a.c", ""},
      {"git commit -m \"sistema src/a.c; rm src/a.c\"", ""},
      {"git checkout main && git restore --staged src/a.c", ""},
      {"rm -f src/*.c", ""},
      {"git apply --check fix.diff && git apply libera.diff && patch -p1 --dry-run < fix.diff", ""},
      {"echo x > \"$(pwd)/src/a.c\"", ""},
      {"cat " + due + "/src/a.c", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    auto esito = Supporto::eseguiProgramma({DRUMO_BIN, "hook"}, repo.radice(),
                                           JsonTesto::compatto(strumento("Bash", {{"command", c.riga}})),
                                           {{"DRUMO_HOME", casa.percorso()}, {"HOME", uno}});
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.out, c.atteso);
  }
  // The writing tools' files land through links and in other worktrees too.
  EXPECT_EQ(risposta(strumento("Write", {{"file_path", uno + "/scorciatoia/a.c"}})), a);
  EXPECT_EQ(risposta(strumento("Edit", {{"file_path", due + "/x.md"}})), worktree);
  EXPECT_EQ(risposta(strumento("Edit", {{"file_path", repo.radice() + "/src/a.c"}})), a);
  EXPECT_EQ(risposta(strumento("Edit", {{"file_path", repo.radice() + "/src/libero.c"}})), "");
  // The panel's address file is not read with the Read tool either.
  EXPECT_EQ(risposta(strumento("Read", {{"file_path", casa / "pannello.url"}})), pannello);
  EXPECT_EQ(risposta(strumento("Read", {{"file_path", casa / "registro.json"}})), "");
}

// Others' work and the agent's own unsaved work are not the agent's to
// destroy; a project may allow the second.
TEST_F(Hook, NonDistruggeIlLavoroAltruiNeQuelloNonSalvato) {
  auto ramo = [&](const std::string& r) {
    return nega("Drumo: il ramo " + r + " non è tuo: lo cancella o lo sposta solo chi usa Drumo.");
  };
  auto perde = [&](const std::string& comando) {
    return nega("Drumo: nel tuo worktree ci sono modifiche non salvate e " + comando +
                " le cancellerebbe. Prima salvale con git commit o git stash.");
  };
  const std::string worktree = nega("Drumo: " + due + " è il worktree di agente-2: lavora solo nel tuo.");
  struct Caso {
    std::string riga;
    std::string sporco;      // the answer while the worktree holds uncommitted changes
    std::string distruttivi; // the same in a project that allows destroying one's own work
  };
  const std::vector<Caso> casi = {
      {"git branch -D agente-2", ramo("agente-2"), ramo("agente-2")},
      {"git branch -d main", ramo("main"), ramo("main")},
      {"git branch -m drumo/raccolta vecchia", ramo("drumo/raccolta"), ramo("drumo/raccolta")},
      {"git branch --delete --force refs/heads/agente-2", ramo("agente-2"), ramo("agente-2")},
      {"git update-ref -d refs/heads/agente-2", ramo("agente-2"), ramo("agente-2")},
      {"git update-ref refs/heads/main HEAD", ramo("main"), ramo("main")},
      {"git tag -d v1.0", nega("Drumo: il tag v1.0 è di tutti: lo cancella solo chi usa Drumo."),
       nega("Drumo: il tag v1.0 è di tutti: lo cancella solo chi usa Drumo.")},
      {"git worktree remove --force " + due, worktree, worktree},
      {"git worktree move ../wt-agente-2 /tmp/x", worktree, worktree},
      {"git -C " + due + " reset --hard", worktree, worktree},
      {"cd " + due + " && git clean -fdx", worktree, worktree},
      {"git reset --hard", perde("git reset --hard"), ""},
      {"git reset --hard HEAD~1", perde("git reset --hard"), ""},
      {"git checkout -- .", perde("git checkout ."), ""},
      {"git checkout .", perde("git checkout ."), ""},
      {"git restore .", perde("git restore ."), ""},
      {"git clean -fd", perde("git clean -f"), ""},
      {"git stash drop", perde("git stash drop"), ""},
      {"git stash clear", perde("git stash clear"), ""},
      // What stays allowed.
      {"git branch -D prova-mia", "", ""},
      {"git branch -m nuovo-nome", "", ""},
      {"git reset --soft HEAD~1", "", ""},
      {"git restore --staged .", "", ""},
      {"git clean -n", "", ""},
      {"git checkout -b altro", "", ""},
      {"git stash && git stash pop", "", ""},
      {"git tag v2.0", "", ""},
  };
  for (int volta = 0; volta < 3; ++volta) {
    // Clean, with uncommitted changes, and with them in a project that allows it.
    mia().sporchi = volta == 0 ? std::vector<std::string>{} : std::vector<std::string>{"a.txt"};
    p().distruttivi = volta == 2 ? std::optional(true) : std::nullopt;
    pubblica();
    for (const auto& c : casi) {
      SCOPED_TRACE(c.riga + " (" + std::to_string(volta) + ")");
      const std::string atteso = volta == 0 ? (c.sporco == c.distruttivi ? c.sporco : "") : volta == 1 ? c.sporco : c.distruttivi;
      EXPECT_EQ(risposta(strumento("Bash", {{"command", c.riga}})), atteso);
    }
  }
}

// An agent compacts a long conversation and starts again with the same
// session: the head of its first start must survive, or the commits made
// before are invisible at the stop.
TEST_F(Hook, LaTestaDelPrimoInizioRestaDopoUnaRipresa) {
  pubblica();
  struct Caso {
    const char* nome;
    std::optional<Json> origine;
    bool sostituisce;
  };
  const std::vector<Caso> casi = {
      {"compattata", Json("compact"), false},
      {"ripresa", Json("resume"), false},
      {"pulita", Json("clear"), false},
      {"avvio", Json("startup"), true},
      {"senza origine", std::nullopt, true},
      // A source of another type counts as none.
      {"origine numerica", Json(3), true},
  };
  int n = 0;
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string sessione = "r" + std::to_string(n++);
    EXPECT_NE(risposta(evento("SessionStart", uno, sessione)), "");
    const std::string prima = testa(uno);
    repo.commit("lavoro-" + sessione + ".txt", "x", uno);
    Json ancora = evento("SessionStart", uno, sessione);
    if (c.origine) ancora["source"] = *c.origine;
    EXPECT_NE(risposta(ancora), "");
    EXPECT_EQ(promemoria()["testa:" + sessione]["testa"], c.sostituisce ? testa(uno) : prima);
    // Kept, the stop sees the commit made before the new start.
    EXPECT_EQ(risposta(evento("Stop", uno, sessione)) != "", !c.sostituisce);
  }
  // Resumed without a start seen before, the head is recorded all the same.
  Json ripresa = evento("SessionStart", uno, "nuova");
  ripresa["source"] = "resume";
  EXPECT_NE(risposta(ripresa), "");
  EXPECT_EQ(promemoria()["testa:nuova"]["testa"], testa(uno));
}

}  // namespace

namespace {

// A model's broken emoji reaches the hook as a lone surrogate escape, which
// JSON's grammar allows: the event is read with U+FFFD in its place, and the
// guard still answers. The registry, which only Drumo writes, stays strict.
TEST_F(Hook, UnSurrogatoSoloValeUFFFD) {
  pubblica();
  const std::string inizio = R"({"hook_event_name":"PreToolUse","cwd":")" + uno + R"(","session_id":"s1",)";
  const std::string negato = R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny",)";
  const std::string push = R"("permissionDecisionReason":"Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo."}})";
  auto prenotato = [&](const std::string& file) {
    return negato + R"("permissionDecisionReason":"Drumo: Docs/)" + file +
           R"( è prenotato dal ramo agente-2. Lavora su altri file, oppure chiedi a chi usa Drumo di liberarlo."}})" "\n";
  };
  struct Caso {
    const char* nome;
    std::string ingresso;
    std::string atteso;
  };
  const std::vector<Caso> casi = {
      {"una metà alta sola, in fondo a un comando",
       inizio + R"("tool_name":"Bash","tool_input":{"command":"git push # \ud83d"}})", negato + push + "\n"},
      {"una metà alta sola in un altro membro",
       inizio + R"("x":"\ud83d","tool_name":"Bash",)" R"("tool_input":{"command":"git push"}})",
       negato + push + "\n"},
      {"una metà alta seguita da una lettera",
       inizio + R"("tool_name":"Write","tool_input":{"file_path":")" + uno + R"(/Docs/a\ud83dx.md"}})",
       prenotato("a\xEF\xBF\xBDx.md")},
      {"una metà bassa sola",
       inizio + R"("tool_name":"Write","tool_input":{"file_path":")" + uno + R"(/Docs/\ude00.md"}})",
       prenotato("\xEF\xBF\xBD.md")},
      {"una metà alta prima di un altro escape",
       inizio + R"("tool_name":"Write","tool_input":{"file_path":")" + uno + R"(/Docs/\ud83d\u0041.md"}})",
       prenotato("\xEF\xBF\xBD" "A.md")},
      {"una metà alta sola prima di una coppia intera",
       inizio + R"("tool_name":"Write","tool_input":{"file_path":")" + uno + R"(/Docs/\ud83d\ud83d\ude00.md"}})",
       prenotato("\xEF\xBF\xBD\xF0\x9F\x98\x80.md")},
      {"una metà alta prima di un escape di a capo",
       inizio + R"("tool_name":"Write","tool_input":{"file_path":")" + uno + R"(/Docs/\ud83d\n.md"}})",
       prenotato("\xEF\xBF\xBD\\n.md")},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto esito = hook(c.ingresso);
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.out, c.atteso);
  }

  // The same half in the registry makes it undecodable: the guard is silent.
  std::string testo = JsonTesto::compatto(codifica(registro));
  testo.insert(testo.find(R"("nota":"")") + 8, R"(\ud83d)");
  Supporto::scrivi(casa / "registro.json", testo);
  EXPECT_EQ(hook(casi.front().ingresso).out, "");
}

}  // namespace
