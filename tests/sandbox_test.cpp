// The agent's own sandbox, end to end with the real bubblewrap: DrumoApp
// writes the wall into an agent's settings, and a shell runs inside the
// mounts those settings describe, built from the lists as written (what the
// agent's CLI does with them on Linux: the root read-only, the worktree and
// allowWrite writable, denyWrite read-only again, denyRead hidden). Each
// shell reads the settings anew, as the CLI does when they change.
#include "core/json.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

using Supporto::citato;
using Supporto::esiste;

bool cartella(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why bubblewrap cannot run here, or "" when it can.
std::string senzaBwrap() {
  if (Supporto::esegui("command -v bwrap && command -v socat && command -v python3").stato != 0)
    return "bwrap, socat o python3 non ci sono (apt-get install bubblewrap socat python3)";
  auto prova = Supporto::esegui("bwrap --ro-bind / / --dev /dev --unshare-pid --die-with-parent -- /bin/true");
  if (prova.stato != 0) return "bwrap non riesce a girare qui: " + prova.err;
  return "";
}

class Sandbox : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  Supporto::Repo repo;
  std::map<std::string, std::string> env = Supporto::ambienteDrumoConAutore(casa.percorso());
  std::string uno, due;

  void SetUp() override {
    if (auto perche = senzaBwrap(); !perche.empty()) GTEST_SKIP() << perche;
    repo.commit("src/x.c", "int x;\n");
    uno = agente("uno");
    due = agente("due");
    // A panel's address, as a running DrumoApp leaves it.
    Supporto::scrivi(casa / "pannello.url", "http://127.0.0.1:1/?t=segreto\n");
    passo();
  }

  std::string agente(const std::string& nome) {
    auto e = app("agente " + nome);
    EXPECT_EQ(e.stato, 0) << e.out << e.err;
    std::string riga = e.out.substr(e.out.rfind('\n', e.out.size() - 2) + 1);
    riga.pop_back();
    return riga;
  }
  Supporto::Esito app(const std::string& argomenti) {
    return Supporto::esegui(std::string(DRUMO_APP_BIN) + " " + argomenti, repo.radice(), "", env);
  }
  Supporto::Esito drumo(const std::string& argomenti, const std::string& dove) {
    return Supporto::esegui(std::string(DRUMO_BIN) + " " + argomenti, dove, "", env);
  }
  void passo() {
    auto e = app("una-volta");
    ASSERT_EQ(e.stato, 0) << e.out << e.err;
  }
  Json impostazioni(const std::string& worktree) {
    return Json::parse(Supporto::leggi(worktree + "/.claude/settings.local.json"));
  }

  /// Runs `riga` in a shell inside the sandbox that the worktree's settings
  /// describe now.
  Supporto::Esito shell(const std::string& worktree, const std::string& riga) {
    const Json s = impostazioni(worktree);
    EXPECT_EQ(s["sandbox"]["enabled"], true) << s.dump(2);
    const Json& fs = s["sandbox"]["filesystem"];
    std::string comando = "bwrap --ro-bind / / --dev /dev --proc /proc --unshare-pid --die-with-parent";
    comando += " --bind " + citato(worktree) + " " + citato(worktree);
    for (const auto& p : fs.value("allowWrite", Json::array()))
      if (esiste(p)) comando += " --bind " + citato(p) + " " + citato(p);
    for (const auto& p : fs.value("denyWrite", Json::array()))
      if (esiste(p)) comando += " --ro-bind " + citato(p) + " " + citato(p);
    for (const auto& p : fs.value("denyRead", Json::array())) {
      const std::string q = p.get<std::string>();
      if (cartella(q))
        comando += " --tmpfs " + citato(q);
      else if (esiste(q))
        comando += " --ro-bind /dev/null " + citato(q);
    }
    comando += " --chdir " + citato(worktree) + " -- /bin/sh -c " + citato(riga);
    return Supporto::esegui(comando, worktree, "", env);
  }
  std::string git(const std::string& argomenti, const std::string& dove) {
    return Supporto::esegui("/usr/bin/git " + argomenti, dove, "", env).out;
  }
};

TEST_F(Sandbox, LAgenteLavoraEIlMuroTieneQuelloCheNonESuo) {
  const std::string comune = repo.radice() + "/.git";
  const std::string scriviX = "python3 -c \"open('src/x.c','w').write('di uno')\"";

  // Its own work: a file, a commit, and the declaration, which writes the
  // ready store in the data folder.
  auto lavoro = shell(uno, "echo 'int mio;' > mio.c && git add mio.c && git commit -qm mio && " +
                               citato(DRUMO_BIN) + " pronto 'il mio file'");
  EXPECT_EQ(lavoro.stato, 0) << lavoro.out << lavoro.err;
  EXPECT_EQ(git("log -1 --format=%s uno", repo.radice()), "mio\n");
  EXPECT_NE(Supporto::leggi(casa / "pronti.json").find("il mio file"), std::string::npos);

  // Not reserved yet: any program may write the file.
  EXPECT_EQ(shell(uno, scriviX).stato, 0);
  EXPECT_EQ(shell(uno, "git checkout -q -- src/x.c").stato, 0);

  // Reserved by the other agent after this one started: after DrumoApp's
  // next pass the operating system refuses it, whatever program writes.
  auto prenota = drumo("prenota src/x.c", due);
  ASSERT_EQ(prenota.stato, 0) << prenota.out;
  passo();
  struct Caso {
    const char* nome;
    std::string riga;
  };
  const std::string mainPrima = git("rev-parse main", repo.radice());
  const std::vector<Caso> rifiutati = {
      {"file prenotato con python", scriviX},
      {"file prenotato con la shell", "echo rotto > src/x.c"},
      {"file prenotato spostato", "mv src/x.c src/y.c"},
      {"file prenotato tolto", "rm -f src/x.c"},
      {"hook di git", "echo 'exit 0' > " + citato(comune + "/hooks/pre-commit")},
      {"configurazione di git", "git config core.hooksPath /dev/null"},
      {"il tronco", "git update-ref refs/heads/main HEAD"},
      {"il tronco cancellato", "git update-ref -d refs/heads/main"},
      {"la configurazione di Drumo", "echo '{}' > " + citato(casa / "config.json")},
      {"le proprie impostazioni", "echo '{}' > .claude/settings.local.json"},
      {"impostazioni nuove", "echo '{\"hooks\": {}}' > .claude/settings.json"},
      {"il server MCP", "echo '{}' > .mcp.json"},
      {"l'indirizzo del pannello", "cat " + citato(casa / "pannello.url") + " | grep segreto"},
  };
  for (const auto& c : rifiutati) {
    SCOPED_TRACE(c.nome);
    auto e = shell(uno, c.riga);
    EXPECT_NE(e.stato, 0) << e.out << e.err;
  }
  EXPECT_EQ(Supporto::leggi(uno + "/src/x.c"), "int x;\n");
  EXPECT_EQ(git("rev-parse main", repo.radice()), mainPrima);
  EXPECT_EQ(git("config --get core.hooksPath", repo.radice()), "");
  EXPECT_FALSE(esiste(comune + "/hooks/pre-commit"));
  EXPECT_FALSE(esiste(uno + "/.claude/settings.json"));
  EXPECT_TRUE(impostazioni(uno).contains("hooks"));
  // The other agent keeps its own reservation writable.
  EXPECT_EQ(shell(due, "echo 'int due;' > src/x.c").stato, 0);

  // A pass with nothing new leaves the file as it is: not even rewritten.
  struct stat prima;
  ASSERT_EQ(stat((uno + "/.claude/settings.local.json").c_str(), &prima), 0);
  passo();
  struct stat dopo;
  ASSERT_EQ(stat((uno + "/.claude/settings.local.json").c_str(), &dopo), 0);
  EXPECT_EQ(prima.st_ino, dopo.st_ino);

  // Released, the wall is lifted at the next pass.
  ASSERT_EQ(drumo("libera", due).stato, 0);
  passo();
  EXPECT_EQ(shell(uno, scriviX).stato, 0);
}

}  // namespace
