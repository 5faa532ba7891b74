// Agents made, configured and retired by DrumoApp end to end: real git, the
// real DrumoApp and drumo binaries, a data folder of the test's own.
#include "core/json.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using Supporto::citato;

const std::string drumoVero = std::filesystem::canonical(DRUMO_BIN).string();

// The files as an agent must find them in a new worktree, byte for byte.
// The build folder's path needs no quoting, so each command is allowed bare too.
std::string impostazioniAttese() {
  std::string t = R"j({
  "enabledMcpjsonServers": [
    "drumo"
  ],
  "hooks": {
    "Notification": [
      {
        "hooks": [
          {
            "args": [
              "hook"
            ],
            "command": "@",
            "type": "command"
          }
        ]
      }
    ],
    "PreToolUse": [
      {
        "hooks": [
          {
            "args": [
              "hook"
            ],
            "command": "@",
            "type": "command"
          }
        ],
        "matcher": "Edit|Write|MultiEdit|NotebookEdit|Bash|Read"
      }
    ],
    "SessionStart": [
      {
        "hooks": [
          {
            "args": [
              "hook"
            ],
            "command": "@",
            "type": "command"
          }
        ]
      }
    ],
    "Stop": [
      {
        "hooks": [
          {
            "args": [
              "hook"
            ],
            "command": "@",
            "type": "command"
          }
        ]
      }
    ],
    "UserPromptSubmit": [
      {
        "hooks": [
          {
            "args": [
              "hook"
            ],
            "command": "@",
            "type": "command"
          }
        ]
      }
    ]
  },
  "permissions": {
    "allow": [
      "mcp__drumo__drumo_stato",
      "mcp__drumo__drumo_file",
      "mcp__drumo__drumo_pronto",
      "mcp__drumo__drumo_prenota",
      "mcp__drumo__drumo_libera",
      "mcp__drumo__drumo_annulla",
      "Bash(\"@\" pronto:*)",
      "Bash(@ pronto:*)",
      "Bash(\"@\" annulla:*)",
      "Bash(@ annulla:*)",
      "Bash(\"@\" prenota:*)",
      "Bash(@ prenota:*)",
      "Bash(\"@\" libera:*)",
      "Bash(@ libera:*)",
      "Bash(\"@\" fai:*)",
      "Bash(@ fai:*)"
    ]
  }
}
)j";
  for (size_t i; (i = t.find('@')) != std::string::npos;) t.replace(i, 1, drumoVero);
  return t;
}

// The line on the agents' sandbox, as this machine has bubblewrap or not.
std::string rigaSandbox() {
  const bool c = Supporto::esegui("command -v bwrap && command -v socat", "/").stato == 0;
  return c ? "Drumo: la shell degli agenti gira nella loro sandbox: fuori dal worktree scrive solo nella cartella "
             "git, e mai nei file prenotati da altri rami.\n"
           : "Drumo: la shell degli agenti gira senza sandbox: manca bubblewrap (apt-get install bubblewrap socat), "
             "poi DrumoApp guarda.\n";
}

// The local settings without the wall, which the sandbox tests look at: the
// hooks, the approval and the allowed tools, as pretty text.
std::string senzaRecinto(const std::string& testo) {
  Json o = Json::parse(testo);
  EXPECT_TRUE(o.contains("sandbox") && o["permissions"].contains("deny")) << testo;
  o.erase("sandbox");
  o["permissions"].erase("deny");
  // The file is written as the rest of Drumo's JSON: pretty, keys sorted.
  EXPECT_EQ(testo, Json::parse(testo).dump(2) + "\n");
  return o.dump(2) + "\n";
}

std::string mcpAtteso() {
  return "{\n  \"mcpServers\": {\n    \"drumo\": {\n      \"args\": [\n        \"mcp\"\n      ],\n      \"command\": \"" +
         drumoVero + "\",\n      \"type\": \"stdio\"\n    }\n  }\n}\n";
}

// The last line of an answer, with its line feed.
std::string ultimaRiga(const std::string& out) { return out.substr(out.rfind('\n', out.size() - 2) + 1); }

class Agenti : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  Supporto::Repo repo;
  std::map<std::string, std::string> env = Supporto::ambienteDrumoConAutore(casa.percorso());
  const std::string accanto = std::filesystem::path(repo.radice()).parent_path().string();

  Supporto::Esito app(const std::string& argomenti, const std::string& dove = "") {
    return Supporto::esegui(std::string(DRUMO_APP_BIN) + " " + argomenti, dove.empty() ? repo.radice() : dove, "",
                            env);
  }
  Supporto::Esito drumo(const std::string& argomenti, const std::string& dove) {
    return Supporto::esegui(std::string(DRUMO_BIN) + " " + argomenti, dove, "", env);
  }
  std::string git(const std::string& argomenti, const std::string& dove = "") {
    return Supporto::esegui("/usr/bin/git " + argomenti, dove.empty() ? repo.radice() : dove, "", env).out;
  }
  std::string cartella(const std::string& nome) { return accanto + "/progetto-" + nome; }
  /// An agent's commit of one file in its worktree, as the agent makes it.
  void commit(const std::string& dove, const std::string& file, const std::string& contenuto) {
    Supporto::scrivi(dove + "/" + file, contenuto);
    git("add -- " + citato(file), dove);
    git("commit -q -m " + citato(file), dove);
  }
  /// Makes an agent with DrumoApp and returns its worktree, the answer's last line.
  std::string agente(const std::string& nome, const std::string& altro = "") {
    auto esito = app("agente " + citato(nome) + altro);
    EXPECT_EQ(esito.stato, 0) << esito.out << esito.err;
    std::string riga = ultimaRiga(esito.out);
    if (!riga.empty() && riga.back() == '\n') riga.pop_back();
    return riga;
  }
  void config(const std::string& progetto) { Supporto::scrivi(casa / "config.json", progetto); }
  /// Everything a refusal must leave as it was: branches and tips, worktrees,
  /// every path beside the project, the files of the data folder, the exclude
  /// file and each worktree's status.
  std::string fotografia() {
    std::string f = git("for-each-ref --format='%(refname) %(objectname)'") + git("worktree list --porcelain");
    for (const auto& voce : std::filesystem::recursive_directory_iterator(accanto)) {
      const std::string p = voce.path().string();
      if (p.find("/.git/objects") != std::string::npos || p.find("/.git/logs") != std::string::npos) continue;
      f += p + "\n";
    }
    for (const auto& nome : {"config.json", "pronti.json", "prenotazioni.json"})
      f += nome + std::string(": ") + Supporto::leggi(casa / nome) + "\n";
    f += Supporto::leggi(repo.radice() + "/.git/info/exclude");
    std::istringstream elenco(git("worktree list --porcelain"));
    for (std::string riga; std::getline(elenco, riga);)
      if (riga.rfind("worktree ", 0) == 0) f += riga + ": " + git("status --porcelain", riga.substr(9));
    return f;
  }
  /// Each refusal answers its one line with status 1 and changes nothing.
  struct Rifiuto {
    std::string argomenti;
    std::string atteso;
  };
  void ogniRifiutoNonCambiaNiente(const std::vector<Rifiuto>& casi) {
    const std::string prima = fotografia();
    for (const auto& c : casi) {
      SCOPED_TRACE(c.argomenti);
      auto esito = app(c.argomenti);
      EXPECT_EQ(esito.stato, 1);
      EXPECT_EQ(esito.out, c.atteso + "\n");
      EXPECT_EQ(fotografia(), prima);
    }
  }
};

TEST_F(Agenti, DalTroncoConLeSueImpostazioniEDichiaraDopoUnCommit) {
  auto esito = app("agente uno");
  ASSERT_EQ(esito.stato, 0) << esito.out << esito.err;
  const std::string uno = cartella("uno");
  EXPECT_EQ(esito.out, "Drumo: la guardia è accesa su " + repo.radice() +
                           ".\nDrumo: agente uno creato: ramo uno da main, worktree " + uno +
                           ".\nDrumo: impostazioni dell'agente in .claude/settings.local.json e .mcp.json, fuori "
                           "da git.\n" + rigaSandbox() + "Drumo: avvia l'agente in questa cartella:\n" +
                           uno + "\n");
  EXPECT_EQ(git("rev-parse --abbrev-ref HEAD", uno), "uno\n");
  EXPECT_EQ(git("rev-parse uno"), git("rev-parse main"));
  EXPECT_EQ(senzaRecinto(Supporto::leggi(uno + "/.claude/settings.local.json")), impostazioniAttese());
  EXPECT_EQ(Supporto::leggi(uno + "/.mcp.json"), mcpAtteso());
  // Nothing of it shows to git: the worktree is clean, for the agent and for the main worktree.
  EXPECT_EQ(git("status --porcelain", uno), "");
  EXPECT_EQ(git("status --porcelain"), "");
  // Not even while DrumoApp rewrites them, through temporary files beside them.
  for (const auto& f : {"/.claude/.settings.local.json.tmp-a1b2c3", "/..mcp.json.tmp-a1b2c3"})
    Supporto::scrivi(uno + f, "{}");
  EXPECT_EQ(git("status --porcelain --untracked-files=all", uno), "");
  for (const auto& f : {"/.claude/.settings.local.json.tmp-a1b2c3", "/..mcp.json.tmp-a1b2c3"})
    std::filesystem::remove(uno + f);
  EXPECT_TRUE(Json::parse(Supporto::leggi(casa / "config.json"))["progetti"][repo.radice()]["guardia"].get<bool>());

  // A second agent adds nothing more to the shared exclude file.
  const std::string exclude = Supporto::leggi(repo.radice() + "/.git/info/exclude");
  EXPECT_NE(exclude.find("/.claude/settings.local.json\n/.mcp.json\n"), std::string::npos) << exclude;
  agente("due");
  EXPECT_EQ(Supporto::leggi(repo.radice() + "/.git/info/exclude"), exclude);

  // The agent works and declares: nothing Drumo wrote stands in its way.
  commit(uno, "cassa.c", "int totale;\n");
  auto pronto = drumo("pronto " + citato("la cassa"), uno);
  EXPECT_EQ(pronto.out, "Drumo: uno è in coda. Lo unisco io nella raccolta appena tocca a lui.\n");
  EXPECT_EQ(pronto.stato, 0);
}

TEST_F(Agenti, DallaRaccoltaAccantoAlProgettoAncheDaUnAltroWorktree) {
  const std::string uno = agente("uno");
  git("branch drumo/raccolta main");
  commit(uno, "r.txt", "raccolto\n");
  git("update-ref refs/heads/drumo/raccolta uno");
  // Asked from inside another agent's worktree, the new one still goes beside the main one.
  auto esito = app("agente fix/cassa --da raccolta " + citato(uno + "/.claude"), accanto);
  ASSERT_EQ(esito.stato, 0) << esito.out;
  const std::string fix = cartella("fix-cassa");
  EXPECT_NE(esito.out.find("ramo fix/cassa da drumo/raccolta"), std::string::npos) << esito.out;
  EXPECT_EQ(ultimaRiga(esito.out), fix + "\n");
  EXPECT_EQ(git("rev-parse HEAD", fix), git("rev-parse drumo/raccolta"));
  EXPECT_EQ(Supporto::leggi(fix + "/r.txt"), "raccolto\n");
  EXPECT_EQ(git("status --porcelain", fix), "");
}

TEST_F(Agenti, OgniRifiutoDiAgenteNonCambiaNiente) {
  git("branch esiste");
  Supporto::scrivi(cartella("occupata") + "/x", "di qualcun altro\n");
  Supporto::CartellaTemporanea fuori;
  const std::vector<Rifiuto> casi = {
      {"agente " + citato("a b"), "Drumo: git non accetta \"a b\" come nome di ramo."},
      {"agente " + citato("@{-1}"), "Drumo: git non accetta \"@{-1}\" come nome di ramo."},  // git would expand it
      {"agente -x", "Drumo: git non accetta \"-x\" come nome di ramo."},                    // an option to git
      {"agente main", "Drumo: main è il tronco: ogni agente lavora su un ramo suo."},
      {"agente drumo/raccolta", "Drumo: drumo/raccolta è la raccolta, che tiene Drumo: scegli un altro nome."},
      {"agente esiste",
       "Drumo: il ramo esiste c'è già: scegli un altro nome, o congedalo prima con DrumoApp congeda esiste."},
      {"agente occupata", "Drumo: " + cartella("occupata") + " c'è già: scegli un altro nome."},
      {"agente nuovo --da raccolta",
       "Drumo: non c'è ancora una raccolta da cui partire: parti dal tronco con --da tronco."},
      {"agente nuovo " + citato(fuori.percorso()), "Drumo: " + fuori.percorso() + " non è un progetto Git."},
      {"agente nuovo --da ieri", "Uso: DrumoApp agente NOME [CARTELLA] [--da tronco|raccolta] [--avvia]"},
      {"agente", "Uso: DrumoApp agente NOME [CARTELLA] [--da tronco|raccolta] [--avvia]"},
  };
  ogniRifiutoNonCambiaNiente(casi);
  // Nothing was watched either: the project's settings were never written.
  EXPECT_FALSE(Supporto::esiste(casa / "config.json"));
}

TEST_F(Agenti, GuardaUnisceNeiFileCheCiSonoEUnaSecondaVoltaNonTocca) {
  const std::string a = repo.worktree("a"), b = repo.worktree("b"), c = repo.worktree("c");
  // a: the user's own settings and servers; b: a settings file that is not JSON; c: nothing yet.
  const Json proprie = {
      {"model", "grande"},
      {"hooks",
       {{"PreToolUse",
         {{{"matcher", "Bash"}, {"hooks", {{{"type", "command"}, {"command", "/usr/bin/mio-controllo"}}}}},
          // What an older install of Drumo wrote, in the one-line form.
          {{"matcher", "Edit"}, {"hooks", {{{"type", "command"}, {"command", "\"/vecchio/drumo\" hook"}}}}}}}}}};
  Supporto::scrivi(a + "/.claude/settings.local.json", proprie.dump(4));
  Supporto::scrivi(a + "/.mcp.json", R"({"mcpServers": {"docs": {"command": "/usr/bin/docs"}}})");
  Supporto::scrivi(b + "/.claude/settings.local.json", "{\"hooks\": {\n");

  auto esito = app("guarda");
  ASSERT_EQ(esito.stato, 0) << esito.out;
  for (const auto& [w, ramo] : {std::pair{a, "a"}, {b, "b"}, {c, "c"}}) {
    SCOPED_TRACE(w);
    EXPECT_NE(esito.out.find("Drumo: impostazioni dell'agente scritte in " + w + " (" + ramo + ").\n"),
              std::string::npos)
        << esito.out;
  }
  EXPECT_NE(esito.out.find("Drumo: lascio com'è " + b +
                           "/.claude/settings.local.json: non è JSON valido. Sistemalo e rilancia DrumoApp guarda.\n"),
            std::string::npos)
      << esito.out;
  EXPECT_EQ(Supporto::leggi(b + "/.claude/settings.local.json"), "{\"hooks\": {\n");
  EXPECT_EQ(Supporto::leggi(b + "/.mcp.json"), mcpAtteso());
  EXPECT_EQ(senzaRecinto(Supporto::leggi(c + "/.claude/settings.local.json")), impostazioniAttese());

  Json unite = Json::parse(senzaRecinto(Supporto::leggi(a + "/.claude/settings.local.json")));
  EXPECT_EQ(unite["model"], "grande");
  Json attese = Json::parse(impostazioniAttese());
  attese["model"] = "grande";
  attese["hooks"]["PreToolUse"].insert(attese["hooks"]["PreToolUse"].begin(), proprie["hooks"]["PreToolUse"][0]);
  EXPECT_EQ(unite, attese);
  EXPECT_EQ(Json::parse(Supporto::leggi(a + "/.mcp.json"))["mcpServers"]["docs"],
            Json({{"command", "/usr/bin/docs"}}));
  for (const auto& w : {a, b, c}) EXPECT_EQ(git("status --porcelain", w), "");

  // Again: every file that already says it stays byte for byte, and no worktree is named.
  const std::string primaA = Supporto::leggi(a + "/.claude/settings.local.json");
  auto ancora = app("guarda");
  EXPECT_EQ(ancora.out.find("scritte in"), std::string::npos) << ancora.out;
  EXPECT_EQ(Supporto::leggi(a + "/.claude/settings.local.json"), primaA);
  EXPECT_NE(ancora.out.find("Nelle impostazioni dell'utente"), std::string::npos) << ancora.out;
}

// Installed under a folder whose name is not UTF-8, DrumoApp guarda still
// answers: JSON cannot hold those bytes, and printing the block must not abort.
TEST_F(Agenti, GuardaDaUnaCartellaCheNonEUtf8) {
  Supporto::CartellaTemporanea installazione;
  const std::string cartella = installazione / "Drumo\xff";
  std::filesystem::create_directories(cartella);
  for (const std::string& programma : {std::string(DRUMO_APP_BIN), std::string(DRUMO_BIN)})
    std::filesystem::copy_file(programma, cartella + "/" + std::filesystem::path(programma).filename().string());
  auto esito = Supporto::esegui(citato(cartella + "/DrumoApp") + " guarda", repo.radice(), "", env);
  EXPECT_EQ(esito.stato, 0) << esito.err;
  EXPECT_NE(esito.out.find("\"command\": \"" + installazione.percorso() + "/Drumo\xef\xbf\xbd/drumo\""),
            std::string::npos)
      << esito.out;
}

TEST_F(Agenti, UnFileCheIlProgettoSegueNonSiTocca) {
  const std::string squadra = R"({"mcpServers": {"docs": {"command": "/usr/bin/docs"}}})";
  repo.commit(".mcp.json", squadra);
  auto esito = app("agente uno");
  ASSERT_EQ(esito.stato, 0) << esito.out;
  const std::string uno = cartella("uno");
  EXPECT_NE(esito.out.find("Drumo: lascio com'è " + uno +
                           "/.mcp.json: è un file del progetto, e cambiarlo lascerebbe il worktree con modifiche non "
                           "salvate.\n"),
            std::string::npos)
      << esito.out;
  EXPECT_EQ(Supporto::leggi(uno + "/.mcp.json"), squadra);
  EXPECT_EQ(senzaRecinto(Supporto::leggi(uno + "/.claude/settings.local.json")), impostazioniAttese());
  EXPECT_EQ(git("status --porcelain", uno), "");
}

TEST_F(Agenti, GuardaGitInstallaELasciaGitToglie) {
  const std::string prePush = repo.radice() + "/.git/hooks/pre-push";
  // With the project's guard still off, the hooks are there but let all through: it says so.
  auto primaDellaGuardia = app("guarda --git");
  EXPECT_EQ(primaDellaGuardia.out,
            "Guardia via git accesa.\nDrumo: la guardia del progetto è spenta, e finché lo è gli hook lasciano passare "
            "tutto: DrumoApp guarda la accende.\n");
  EXPECT_TRUE(Supporto::esiste(prePush));
  ASSERT_EQ(app("guarda").stato, 0);
  auto accesa = app("guarda --git");
  EXPECT_EQ(accesa.out, "Guardia via git accesa.\n");
  EXPECT_EQ(accesa.stato, 0);
  EXPECT_NE(Supporto::leggi(prePush).find("# drumo-guardia"), std::string::npos);
  auto voce = [&] { return Json::parse(Supporto::leggi(casa / "config.json"))["progetti"][repo.radice()]; };
  EXPECT_TRUE(voce()["guardiaGit"].get<bool>());

  // A push from an agent's worktree is refused at once, with no pass of the application in between.
  const std::string uno = agente("uno");
  ASSERT_EQ(app("una-volta").stato, 0);
  auto push = Supporto::esegui("/usr/bin/git push -q . uno:altro", uno, "", env);
  EXPECT_NE(push.stato, 0);
  EXPECT_NE(push.err.find("niente push da qui"), std::string::npos) << push.err;

  auto spenta = app("lascia --git " + citato(uno));
  EXPECT_EQ(spenta.out, "Guardia via git spenta.\n");
  EXPECT_FALSE(Supporto::esiste(prePush));
  EXPECT_FALSE(voce()["guardiaGit"].get<bool>());
  EXPECT_TRUE(voce()["guardia"].get<bool>());  // the guard itself stays on
}

TEST_F(Agenti, CongedaTogliWorktreeRamoPrenotazioniEDichiarazione) {
  const std::string uno = agente("uno"), due = agente("due");
  for (const auto& [w, file] : {std::pair{uno, "u.txt"}, {due, "d.txt"}}) {
    commit(w, file, "x\n");
    ASSERT_EQ(drumo(std::string("prenota ") + file, w).stato, 0);
    ASSERT_EQ(drumo("pronto fatto", w).stato, 0);
  }
  // Its commits are in the collection though not yet in the trunk: delivered enough to go.
  git("branch drumo/raccolta uno");
  auto esito = app("congeda uno");
  ASSERT_EQ(esito.stato, 0) << esito.out;
  EXPECT_EQ(esito.out, "Drumo: uno congedato: tolti il worktree " + uno + " e il ramo.\n");
  EXPECT_FALSE(Supporto::esiste(uno));
  EXPECT_EQ(git("branch --list uno"), "");
  Json prenotazioni = Json::parse(Supporto::leggi(casa / "prenotazioni.json"))[repo.radice()];
  Json pronti = Json::parse(Supporto::leggi(casa / "pronti.json"))[repo.radice()];
  EXPECT_FALSE(prenotazioni.contains("uno"));
  EXPECT_FALSE(pronti.contains("uno"));
  // The other agent keeps all of its own.
  EXPECT_TRUE(prenotazioni.contains("due"));
  EXPECT_TRUE(pronti.contains("due"));

  // Forced, undelivered work goes too, and the answer says how to have it back.
  const std::string punta = git("rev-parse due").substr(0, 40);
  auto forzato = app("congeda due --forza");
  ASSERT_EQ(forzato.stato, 0) << forzato.out;
  EXPECT_EQ(forzato.out, "Drumo: due congedato: tolti il worktree " + due + " e il ramo.\nDrumo: il ramo puntava a " +
                             punta + "; git branch due " + punta + " lo riporta.\n");
  EXPECT_EQ(git("branch --list due"), "");

  // A worktree whose folder was deleted by hand is retired all the same.
  const std::string tre = agente("tre");
  std::filesystem::remove_all(tre);
  auto senzaCartella = app("congeda tre");
  EXPECT_EQ(senzaCartella.stato, 0) << senzaCartella.out;
  EXPECT_EQ(git("branch --list tre"), "");
  EXPECT_EQ(git("worktree list --porcelain").find(tre), std::string::npos);
}

TEST_F(Agenti, OgniRifiutoDelCongedoNonCambiaNiente) {
  config(R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true, "protetti": ["rilascio"]}}})");
  const std::string sporco = agente("sporco"), avanti = agente("avanti");
  agente("rilascio");
  Supporto::scrivi(sporco + "/bozza.txt", "non salvata\n");
  commit(avanti, "a.txt", "a\n");
  git("branch drumo/raccolta main");
  const std::vector<Rifiuto> casi = {
      {"congeda sporco",
       "Drumo: il worktree di sporco (" + cartella("sporco") +
           ") ha 1 file non salvato: fai commit, o congedalo con --forza e li perdi."},
      // The line that would bring the branch back after a forced retirement comes first.
      {"congeda avanti",
       "Drumo: avanti ha 1 commit che non è né in main né nella raccolta: dichiaralo pronto e consegna, o "
       "congedalo con --forza e li perdi.\nDrumo: con --forza, git branch avanti " +
           git("rev-parse avanti").substr(0, 40) + " riporta poi il ramo; i file non salvati no."},
      {"congeda rilascio --forza", "Drumo: rilascio è tra i rami protetti: non lo congedo mai."},
      {"congeda main --forza", "Drumo: main è il tronco: non lo congedo mai."},
      {"congeda drumo/raccolta --forza", "Drumo: drumo/raccolta è la raccolta: non la congedo mai."},
      {"congeda nessuno", "Drumo: in questo progetto non c'è un ramo nessuno."},
      {"congeda", "Uso: DrumoApp congeda NOME [CARTELLA] [--forza]"},
  };
  ogniRifiutoNonCambiaNiente(casi);
  EXPECT_EQ(Supporto::leggi(sporco + "/bozza.txt"), "non salvata\n");
}

TEST_F(Agenti, PulisciDopoLaConsegnaCongedaSoloIConsegnati) {
  config(R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true, "protetti": ["rilascio"]}}})");
  // Delivered: fatto-1, fatto-2, rilascio (protected) and sporco (left with a file
  // after). Not delivered: lavora (commits not declared) and fresco (no commit yet).
  std::map<std::string, std::string> w;
  for (const auto& nome : {"fatto-1", "fatto-2", "rilascio", "sporco", "lavora", "fresco"}) w[nome] = agente(nome);
  for (const std::string nome : {"fatto-1", "fatto-2", "rilascio", "sporco", "lavora"})
    commit(w[nome], nome + ".txt", "x\n");
  for (const auto& nome : {"fatto-1", "fatto-2", "rilascio", "sporco"})
    ASSERT_EQ(drumo("pronto fatto", w[nome]).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  Supporto::scrivi(w["sporco"] + "/appunti.txt", "ancora\n");

  auto consegna = app("consegna");
  ASSERT_EQ(consegna.stato, 0) << consegna.out;
  EXPECT_EQ(ultimaRiga(consegna.out), "Drumo: DrumoApp pulisci congederebbe 2 agenti: fatto-1, fatto-2.\n")
      << consegna.out;

  auto pulisci = app("pulisci");
  EXPECT_EQ(pulisci.stato, 0);
  EXPECT_EQ(pulisci.out, "Drumo: congedati 2 agenti: fatto-1, fatto-2.\n");
  EXPECT_EQ(git("for-each-ref --format='%(refname:short)' refs/heads"),
            "drumo/raccolta\nfresco\nlavora\nmain\nrilascio\nsporco\n");
  for (const auto& [nome, cartella] : w) {
    SCOPED_TRACE(nome);
    EXPECT_EQ(Supporto::esiste(cartella), nome.rfind("fatto", 0) != 0);
  }
  // Nothing left to retire.
  EXPECT_EQ(app("pulisci").out, "Drumo: nessun agente da congedare.\n");
}

// The demonstration makes its agents as a person would, with DrumoApp agente.
TEST_F(Agenti, LaDimostrazioneCreaISuoiAgentiConDrumoAppAgente) {
  auto esito = app("dimostra", casa.percorso());
  const std::string prefisso = "Drumo, dimostrazione in ";
  ASSERT_EQ(esito.out.rfind(prefisso, 0), 0u) << esito.out;
  const std::string cartella = esito.out.substr(prefisso.size(), esito.out.find(" (dati in ") - prefisso.size());
  struct Via {
    std::string cartella;
    ~Via() {
      if (cartella.rfind("/tmp/drumo-dimostra-", 0) == 0) std::filesystem::remove_all(cartella);
    }
  } via{cartella};
  EXPECT_EQ(esito.stato, 0) << esito.out;
  for (const std::string nome : {"agente-1", "agente-2"}) {
    SCOPED_TRACE(nome);
    const std::string w = cartella + "/negozio-" + nome;
    EXPECT_NE(esito.out.find("DrumoApp agente " + nome + ": "), std::string::npos) << esito.out;
    EXPECT_EQ(Supporto::leggi(w + "/.mcp.json"), mcpAtteso());
    EXPECT_EQ(senzaRecinto(Supporto::leggi(w + "/.claude/settings.local.json")), impostazioniAttese());
  }
  EXPECT_NE(esito.out.find("agente-2 è nella raccolta di negozio"), std::string::npos) << esito.out;
}

}  // namespace

namespace {

TEST_F(Agenti, LaSandboxSiSpegneESiRiaccendeEApriLoDice) {
  const std::string uno = agente("uno");
  auto sandbox = [&] { return Json::parse(Supporto::leggi(uno + "/.claude/settings.local.json"))["sandbox"]; };
  auto apri = [&] {
    EXPECT_EQ(app("una-volta").stato, 0);
    return app("apri").out;
  };

  auto spenta = app("guarda --senza-sandbox");
  ASSERT_EQ(spenta.stato, 0) << spenta.out;
  EXPECT_NE(spenta.out.find("Drumo: la shell degli agenti gira senza sandbox, come chiesto: DrumoApp guarda "
                            "--con-sandbox la riaccende.\n"),
            std::string::npos)
      << spenta.out;
  EXPECT_EQ(Json::parse(Supporto::leggi(casa / "config.json"))["progetti"][repo.radice()]["sandbox"], false);
  EXPECT_EQ(sandbox()["enabled"], false);
  EXPECT_FALSE(sandbox().contains("filesystem"));
  // The write tools keep their rules: they never ran in the sandbox.
  EXPECT_FALSE(Json::parse(Supporto::leggi(uno + "/.claude/settings.local.json"))["permissions"]["deny"].empty());
  EXPECT_NE(apri().find("\n  uno ("), std::string::npos);
  EXPECT_NE(apri().find(", senza sandbox): "), std::string::npos) << apri();

  auto accesa = app("guarda --con-sandbox");
  ASSERT_EQ(accesa.stato, 0) << accesa.out;
  EXPECT_EQ(Json::parse(Supporto::leggi(casa / "config.json"))["progetti"][repo.radice()]["sandbox"], true);
  EXPECT_EQ(sandbox()["enabled"], true);
  EXPECT_EQ(sandbox()["failIfUnavailable"], true);
  EXPECT_NE(apri().find(", in sandbox): "), std::string::npos) << apri();

  // Only guarda switches it, one way at a time.
  for (const std::string sbagliato : {"lascia --senza-sandbox", "guarda --senza-sandbox --con-sandbox",
                                       "guarda --git --con-sandbox"}) {
    SCOPED_TRACE(sbagliato);
    auto e = app(sbagliato);
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.out.rfind("Uso: DrumoApp ", 0), 0u) << e.out;
  }
  EXPECT_EQ(sandbox()["enabled"], true);
}

}  // namespace
