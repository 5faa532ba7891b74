// The git hooks guard through real git: the scripts installed in a repository
// with a bare remote and linked worktrees run the built drumo, which refuses
// an agent's pushes, merge commits and commits of files reserved by another
// branch while the registry is fresh and the project's guard is on.
#include "cli/guardia_git.h"

#include "core/json.h"
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace {

using Supporto::citato;

const std::string seSeiTu = " Se sei tu e non un agente: DRUMO_IO=1 davanti al comando.";
const std::string messaggioPush = "Drumo: niente push da qui. Il tronco lo muove chi usa Drumo." + seSeiTu + "\n";

// The program names itself by its real path in the merge message.
std::string messaggioUnione() {
  return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: \"" +
         std::filesystem::canonical(DRUMO_BIN).string() +
         "\" pronto \"cosa hai fatto\". L'unione è rimasta a metà: annullala con git merge --abort." + seSeiTu + "\n";
}

bool contiene(const std::string& testo, const std::string& parte) { return testo.find(parte) != std::string::npos; }

unsigned permessi(const std::string& percorso) {
  struct stat st;
  return stat(percorso.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

// A project with a bare remote, the agents agente-1 and agente-2 in their own
// worktrees (agente-2 with a commit of its own), the hooks installed for the
// built drumo, and a fresh registry that watches the project with its guard on:
// agente-2 holds the folder riservata/, agente-1 the folder mia/.
class GuardiaGitReale : public ::testing::Test {
protected:
  void SetUp() override {
    repo.git("init -q --bare " + citato(altro / "remoto.git"));
    repo.git("remote add origin " + citato(altro / "remoto.git"));
    repo.git("push -q origin main");
    wt1 = repo.worktree("agente-1");
    wt2 = repo.worktree("agente-2");
    repo.commit("altro.txt", "di agente-2\n", wt2);
    const auto esito = GuardiaGit::installa(repo.radice(), DRUMO_BIN);
    ASSERT_TRUE(esito.ok) << esito.msg;
    scriviRegistro(Sistema::adesso());
  }

  void scriviRegistro(double aggiornato) {
    ProgettoRegistro p;
    p.nome = "progetto";
    p.tronco = "main";
    p.guardia = true;
    for (const auto& [ramo, radice] : {std::pair{"agente-1", wt1}, std::pair{"agente-2", wt2}}) {
      Sessione s;
      s.id = ramo;
      s.ramo = ramo;
      s.cartella = radice;
      s.radice = radice;
      p.sessioni.push_back(s);
    }
    p.prenotazioni = {{"agente-1", {"mia/"}, aggiornato}, {"agente-2", {"riservata/"}, aggiornato}};
    Registro r{aggiornato, {{repo.radice(), p}}};
    Supporto::scrivi(casa / "registro.json", JsonTesto::compatto(codifica(r)));
  }

  // Git as an agent runs it: no DRUMO_IO unless `io` gives one, none of the
  // machine's configuration, a fixed identity, this test's data folder;
  // `ambiente` holds more assignments for the shell to put in front.
  Supporto::Esito git(const std::string& argomenti, const std::string& cartella,
                      const std::optional<std::string>& io = std::nullopt, const std::string& ambiente = "") {
    const std::string davanti = (io ? "DRUMO_IO=" + citato(*io) + " " : "") + ambiente;
    return riga(davanti + " exec /usr/bin/git " + argomenti, cartella);
  }

  // A shell line as an agent runs it, with git's environment as above.
  Supporto::Esito riga(const std::string& linea, const std::string& cartella) {
    return Supporto::esegui("unset DRUMO_IO; " + linea, cartella, "",
                            {{"GIT_CONFIG_GLOBAL", "/dev/null"},
                             {"GIT_CONFIG_NOSYSTEM", "1"},
                             {"GIT_AUTHOR_NAME", "Agente"},
                             {"GIT_AUTHOR_EMAIL", "agente@example.invalid"},
                             {"GIT_COMMITTER_NAME", "Agente"},
                             {"GIT_COMMITTER_EMAIL", "agente@example.invalid"},
                             {"GIT_EDITOR", "true"},
                             {"DRUMO_HOME", casa.percorso()}});
  }

  bool nelRemoto(const std::string& ramo) {
    return Supporto::esegui("/usr/bin/git --git-dir=" + citato(altro / "remoto.git") +
                            " rev-parse -q --verify refs/heads/" + citato(ramo))
               .stato == 0;
  }

  // True while a merge is in progress in the worktree.
  bool unioneAMeta(const std::string& cartella) {
    return Supporto::esegui("/usr/bin/git rev-parse -q --verify MERGE_HEAD", cartella).stato == 0;
  }

  Supporto::Repo repo;
  Supporto::CartellaTemporanea casa;   // DRUMO_HOME
  Supporto::CartellaTemporanea altro;  // the remote and other odd places
  std::string wt1, wt2;
};

TEST_F(GuardiaGitReale, PushSoloConDrumoIoUgualeAUno) {
  repo.commit("nuovo.txt", "n\n", wt1);
  struct Caso {
    const char* nome;
    std::optional<std::string> io;
    bool passa;
  };
  const std::vector<Caso> casi = {
      {"senza DRUMO_IO", std::nullopt, false},
      // Only the exact value 1 is the user's say-so.
      {"DRUMO_IO=yes", "yes", false},
      {"DRUMO_IO vuota", "", false},
      {"DRUMO_IO=1", "1", true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto esito = git("push -q origin agente-1", wt1, c.io);
    if (c.passa) {
      EXPECT_EQ(esito.stato, 0) << esito.err;
      EXPECT_FALSE(contiene(esito.err, "Drumo"));
    } else {
      EXPECT_NE(esito.stato, 0);
      EXPECT_TRUE(contiene(esito.err, messaggioPush)) << esito.err;
      EXPECT_EQ(esito.out, "");
    }
    EXPECT_EQ(nelRemoto("agente-1"), c.passa);
  }
}

TEST_F(GuardiaGitReale, UnioneDiUnAltroRamoRestaAMeta) {
  // No collection branch in this repository: every merge commit is refused.
  const auto esito = git("merge --no-ff -m unione agente-2", wt1);
  EXPECT_NE(esito.stato, 0);
  EXPECT_TRUE(contiene(esito.err, messaggioUnione())) << esito.err;
  // As the message says, the merge is left half-way and can be aborted.
  EXPECT_TRUE(unioneAMeta(wt1));
  EXPECT_EQ(repo.git("rev-list --count --merges HEAD", wt1), "0\n");
  EXPECT_EQ(git("merge --abort", wt1).stato, 0);
  EXPECT_FALSE(unioneAMeta(wt1));
  // The application's own merges carry DRUMO_IO=1.
  EXPECT_EQ(git("merge --no-ff -m unione agente-2", wt1, "1").stato, 0);
  EXPECT_EQ(repo.git("rev-list --count --merges HEAD", wt1), "1\n");
}

// A merge that stops on conflicts never runs pre-merge-commit; concluding it
// with git commit is still a merge commit the agent may not make.
TEST_F(GuardiaGitReale, UnioneInConflittoNonSiConcludeConUnCommit) {
  repo.commit("altro.txt", "di agente-1\n", wt1);
  EXPECT_NE(git("merge --no-ff -m unione agente-2", wt1).stato, 0);  // conflict on altro.txt
  EXPECT_TRUE(unioneAMeta(wt1));
  Supporto::scrivi(wt1 + "/altro.txt", "di tutti e due\n");
  repo.git("add altro.txt", wt1);
  const auto esito = git("commit -q --no-edit", wt1);
  EXPECT_NE(esito.stato, 0);
  EXPECT_TRUE(contiene(esito.err, messaggioUnione())) << esito.err;
  EXPECT_EQ(repo.git("rev-list --count --merges HEAD", wt1), "0\n");
  EXPECT_EQ(git("merge --abort", wt1).stato, 0);
}

TEST_F(GuardiaGitReale, CommitDiFileDentroUnaCartellaPrenotata) {
  Supporto::scrivi(wt1 + "/a.txt", "a\n");
  Supporto::scrivi(wt1 + "/mia/m.txt", "mio\n");
  Supporto::scrivi(wt1 + "/riservata/x.txt", "x\n");
  Supporto::scrivi(wt1 + "/riservata/sotto/y.txt", "y\n");
  repo.git("add -- a.txt mia riservata", wt1);
  const auto esito = git("commit -q -m prova", wt1);
  EXPECT_NE(esito.stato, 0);
  // The first reserved path in git's order of the staged files.
  EXPECT_EQ(esito.err,
            "Drumo: riservata/sotto/y.txt è prenotato dal ramo agente-2. Toglilo dal commit: git restore --staged "
            "\"riservata/sotto/y.txt\"." +
                seSeiTu + "\n");
  EXPECT_EQ(repo.git("rev-list --count HEAD", wt1), "1\n");

  // Following the advice, the rest, own reservations included, is committed.
  EXPECT_EQ(git("restore --staged riservata", wt1).stato, 0);
  const auto dopo = git("commit -q -m prova", wt1);
  EXPECT_EQ(dopo.stato, 0) << dopo.err;
  EXPECT_EQ(repo.git("show --name-only --format= HEAD", wt1), "a.txt\nmia/m.txt\n");

  // The holder itself commits in its own folder.
  Supporto::scrivi(wt2 + "/riservata/x.txt", "x\n");
  repo.git("add -- riservata", wt2);
  const auto suo = git("commit -q -m suo", wt2);
  EXPECT_EQ(suo.stato, 0) << suo.err;
}

TEST_F(GuardiaGitReale, RegistroVecchioDi121SecondiLasciaPassareTutto) {
  scriviRegistro(Sistema::adesso() - 121);
  EXPECT_EQ(git("push -q origin agente-2", wt2).stato, 0);
  EXPECT_EQ(git("merge --no-ff -m unione agente-2", wt1).stato, 0);
  Supporto::scrivi(wt1 + "/riservata/x.txt", "x\n");
  repo.git("add -- riservata", wt1);
  EXPECT_EQ(git("commit -q -m prova", wt1).stato, 0);
}

TEST_F(GuardiaGitReale, GliScriptServonoOgniWorktree) {
  // The main folder's git prints a relative common folder, a linked one an
  // absolute path: both lead to the one hooks folder.
  EXPECT_EQ(GuardiaGit::cartellaHook(repo.radice()), repo.radice() + "/.git/hooks");
  EXPECT_EQ(GuardiaGit::cartellaHook(wt1), repo.radice() + "/.git/hooks");
  EXPECT_TRUE(GuardiaGit::installata(wt2));
  for (const auto& [cartella, ramo] :
       {std::pair{repo.radice(), "main"}, std::pair{wt1, "agente-1"}, std::pair{wt2, "agente-2"}}) {
    SCOPED_TRACE(cartella);
    const auto esito = git("push -q origin " + std::string(ramo) + ":refs/heads/altro-" + ramo, cartella);
    EXPECT_NE(esito.stato, 0);
    EXPECT_TRUE(contiene(esito.err, messaggioPush)) << esito.err;
  }
}

TEST_F(GuardiaGitReale, ComandoDiretto) {
  struct Caso {
    const char* nome;
    std::vector<std::string> argomenti;
    std::string casa;
    int stato;
    std::string err;
  };
  Supporto::CartellaTemporanea vuota;
  const std::vector<Caso> casi = {
      {"pre-push", {DRUMO_BIN, "githook", "pre-push"}, casa.percorso(), 1, messaggioPush},
      // Git passes the remote's name and address: later arguments are ignored.
      {"pre-push con argomenti", {DRUMO_BIN, "githook", "pre-push", "origin", "x"}, casa.percorso(), 1, messaggioPush},
      {"senza nome", {DRUMO_BIN, "githook"}, casa.percorso(), 0, ""},
      {"hook sconosciuto", {DRUMO_BIN, "githook", "post-commit"}, casa.percorso(), 0, ""},
      {"senza registro", {DRUMO_BIN, "githook", "pre-push"}, vuota.percorso(), 0, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto esito = Supporto::eseguiProgramma(c.argomenti, wt1, "", {{"DRUMO_HOME", c.casa}, {"DRUMO_IO", "0"}});
    EXPECT_EQ(esito.stato, c.stato);
    EXPECT_EQ(esito.err, c.err);
    EXPECT_EQ(esito.out, "");
  }
}

TEST_F(GuardiaGitReale, PercorsiStraniDelProgrammaLoLancianoComunque) {
  const std::vector<std::string> nomi = {
      "con spazio e $HOME",
      // Each of the characters that the shell still reads inside double quotes.
      "virgolette \"x\"",
      "apice `touch rotto`",
      "barra \\ e $(touch rotto)",
  };
  for (const auto& nome : nomi) {
    SCOPED_TRACE(nome);
    const std::string cartella = altro / (nome + "/Helpers");
    std::filesystem::create_directories(cartella);
    std::filesystem::create_symlink(DRUMO_BIN, cartella + "/drumo");
    ASSERT_TRUE(GuardiaGit::installa(repo.radice(), cartella + "/drumo").ok);
    const auto esito = git("push -q origin agente-1", wt1);
    EXPECT_NE(esito.stato, 0);
    // The refusal proves the program ran: a wrong path fails the push too.
    EXPECT_TRUE(contiene(esito.err, messaggioPush)) << esito.err;
    EXPECT_FALSE(Supporto::esiste(wt1 + "/rotto"));
  }
}

// The collection branch, with one commit beyond the trunk.
class GuardiaGitConRaccolta : public GuardiaGitReale {
protected:
  void SetUp() override {
    GuardiaGitReale::SetUp();
    wtr = repo.worktree("drumo/raccolta");
    repo.commit("raccolta.txt", "unito\n", wtr);
  }
  std::string wtr;
};

TEST_F(GuardiaGitConRaccolta, LAgenteSiAggiornaConLaRaccolta) {
  repo.commit("mio.txt", "mio\n", wt1);
  const auto esito = git("merge --no-ff -m aggiornato drumo/raccolta", wt1);
  EXPECT_EQ(esito.stato, 0) << esito.err;
  EXPECT_EQ(repo.git("rev-parse HEAD^2", wt1), repo.git("rev-parse drumo/raccolta", wt1));
}

TEST_F(GuardiaGitConRaccolta, LUnioneConConflittiSiConcludeConIFileDegliAltri) {
  // agente-2's reserved work is already in the collection, and both the
  // collection and agente-1 changed comune.txt.
  repo.commit("riservata/x.txt", "di agente-2\n", wtr);
  repo.commit("comune.txt", "raccolta\n", wtr);
  repo.commit("comune.txt", "agente-1\n", wt1);
  const auto unione = git("merge --no-ff -m aggiornato drumo/raccolta", wt1);
  EXPECT_NE(unione.stato, 0);
  EXPECT_TRUE(contiene(unione.out, "CONFLICT")) << unione.out;
  EXPECT_FALSE(contiene(unione.err, "Drumo"));

  Supporto::scrivi(wt1 + "/comune.txt", "risolto\n");
  Supporto::scrivi(wt1 + "/riservata/mio.txt", "di agente-1\n");
  repo.git("add -- comune.txt riservata/mio.txt", wt1);
  // What the branch itself adds to another branch's folder is still refused.
  const auto rifiuto = git("commit -q --no-edit", wt1);
  EXPECT_NE(rifiuto.stato, 0);
  EXPECT_TRUE(contiene(rifiuto.err, "Drumo: riservata/mio.txt è prenotato dal ramo agente-2.")) << rifiuto.err;

  repo.git("restore --staged riservata/mio.txt", wt1);
  const auto esito = git("commit -q --no-edit", wt1);
  EXPECT_EQ(esito.stato, 0) << esito.err;
  EXPECT_EQ(repo.git("rev-parse HEAD^2", wt1), repo.git("rev-parse drumo/raccolta", wt1));
  EXPECT_EQ(repo.git("show HEAD:riservata/x.txt", wt1), "di agente-2\n");
}

TEST_F(GuardiaGitConRaccolta, OgniAltraUnioneRestaRifiutata) {
  const std::string raccolta = repo.git("rev-parse drumo/raccolta");
  struct Caso {
    const char* nome;
    std::string argomenti;
    std::string ambiente = "";
  };
  const std::vector<Caso> casi = {
      {"ramo di un altro agente", "agente-2"},
      // The collection branch does not carry another branch in with it.
      {"polpo con la raccolta", "drumo/raccolta agente-2"},
      // An agent naming the collection's commit in its own environment only
      // adds to what git says it merges.
      {"raccolta finta nell'ambiente", "agente-2", "GITHEAD_" + raccolta.substr(0, raccolta.size() - 1) + "=x"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto esito = git("merge --no-ff -m unione " + c.argomenti, wt1, std::nullopt, c.ambiente);
    EXPECT_NE(esito.stato, 0);
    EXPECT_TRUE(contiene(esito.err, messaggioUnione())) << esito.err;
    EXPECT_EQ(repo.git("rev-list --count --merges HEAD", wt1), "0\n");
    git("merge --abort", wt1);
  }
}

// git mv followed the staged list's rename detection: the reserved file left
// under a new name and the commit passed.
TEST_F(GuardiaGitReale, UnRenameNonPortaViaUnFilePrenotato) {
  repo.commit("riservata/a.c", "a\n", wt1);
  repo.commit("libero.c", "l\n", wt1);
  struct Caso {
    const char* nome;
    std::string da, a;
    std::string rifiuto;  // the path named, or "" when the commit passes
  };
  const std::vector<Caso> casi = {
      {"fuori dalla cartella prenotata", "riservata/a.c", "z.c", "riservata/a.c"},
      {"dentro la cartella prenotata", "libero.c", "riservata/l.c", "riservata/l.c"},
      {"tra file liberi", "libero.c", "rinominato.c", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    ASSERT_EQ(git("mv " + c.da + " " + c.a, wt1).stato, 0);
    const auto esito = git("commit -q -m sposta", wt1);
    if (c.rifiuto.empty()) {
      EXPECT_EQ(esito.stato, 0) << esito.err;
    } else {
      EXPECT_NE(esito.stato, 0);
      EXPECT_EQ(esito.err, "Drumo: " + c.rifiuto + " è prenotato dal ramo agente-2. Toglilo dal commit: git restore "
                           "--staged \"" + c.rifiuto + "\"." + seSeiTu + "\n");
      git("reset -q --hard", wt1, "1");
    }
  }
}

const std::string messaggioTronco =
    "Drumo: il tronco e la raccolta li muove solo Drumo. Se sei tu e non un agente: DRUMO_IO=1 davanti al comando.\n";

// Nothing but a hook that sees the refs can stop these: none of them runs
// pre-commit's checks on the trunk, pre-merge-commit or pre-push.
TEST_F(GuardiaGitConRaccolta, IlTroncoELaRaccoltaLiMuoveSoloDrumo) {
  struct Caso {
    const char* nome;
    std::string comando;  // shell words after git
    std::string cartella;
    std::string staccata = "";  // a worktree whose branch is let go first, as git wants for branch -f
  };
  Supporto::scrivi(repo.radice() + "/nel-tronco.txt", "x\n");
  const std::vector<Caso> casi = {
      {"update-ref del tronco", "update-ref refs/heads/main agente-2", wt1},
      {"branch -f del tronco", "branch -f main agente-2", wt1, repo.radice()},
      {"avanti veloce nella cartella principale", "merge -q --ff-only agente-2", repo.radice()},
      {"commit nella cartella principale", "commit -q -m diretto -- nel-tronco.txt", repo.radice()},
      {"branch -f della raccolta", "branch -f drumo/raccolta agente-2", wt1, wtr},
      {"la raccolta cancellata", "update-ref -d refs/heads/drumo/raccolta", wt1},
  };
  repo.git("add nel-tronco.txt");
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    if (!c.staccata.empty()) repo.git("switch -q --detach", c.staccata);
    const std::string tronco = repo.git("rev-parse main");
    const std::string raccolta = repo.git("rev-parse drumo/raccolta");
    const auto esito = git(c.comando, c.cartella);
    EXPECT_NE(esito.stato, 0);
    EXPECT_TRUE(contiene(esito.err, messaggioTronco)) << esito.err;
    EXPECT_EQ(repo.git("rev-parse main"), tronco);
    EXPECT_EQ(repo.git("rev-parse drumo/raccolta"), raccolta);
    if (c.staccata == repo.radice()) repo.git("switch -q main", c.staccata);
    if (c.staccata == wtr) repo.git("switch -q drumo/raccolta", c.staccata);
  }
  git("reset -q --hard", repo.radice(), "1");
  repo.git("switch -q --detach", wtr);

  // An agent's own work moves only its own branch, and passes.
  repo.commit("suo.txt", "s\n", wt1);
  const std::vector<std::string> ordinari = {"commit -q --allow-empty -m ordinario", "branch prova",
                                             "tag v1", "update-ref refs/heads/altro HEAD"};
  for (const auto& comando : ordinari) {
    SCOPED_TRACE(comando);
    const auto esito = git(comando, wt1);
    EXPECT_EQ(esito.stato, 0) << esito.err;
    EXPECT_EQ(esito.err, "");
  }
  // Whoever says so with DRUMO_IO=1 moves them; with the guard off or a stale
  // registry the hook allows.
  EXPECT_EQ(git("branch -f drumo/raccolta agente-1", wt1, "1").stato, 0);
  EXPECT_EQ(repo.git("rev-parse drumo/raccolta"), repo.git("rev-parse agente-1"));
  scriviRegistro(Sistema::adesso() - 121);
  EXPECT_EQ(git("update-ref refs/heads/main agente-1", wt1).stato, 0);
  EXPECT_EQ(repo.git("rev-parse main"), repo.git("rev-parse agente-1"));
}

// Every way git moves an agent's branch is checked where git moves it: a
// skipped or renamed pre-commit, plumbing, a reset onto another branch's work
// all leave the branch where it was when they bring in a file that another
// branch has reserved, while the agent's own work, rebases and merges of the
// collection, and Drumo's own git go through.
TEST_F(GuardiaGitConRaccolta, OgniMossaDelRamoSiControllaDoveGitLaFa) {
  // agente-2 has committed its reserved file, and the collection holds
  // another reserved file of agente-2 already merged.
  repo.commit("riservata/suo.txt", "di agente-2\n", wt2);
  repo.commit("riservata/unito.txt", "unito\n", wtr);
  const std::string tronco = repo.git("rev-parse main");
  struct Caso {
    const char* nome;
    std::string linea;  // run in wt1 after staging riservata/x.txt
  };
  const std::vector<Caso> rifiutati = {
      {"un'abbreviazione di --no-verify", "git commit -q --no-verif -m x"},
      {"-n", "git commit -q -n -m x"},
      {"un alias sulla riga", "git -c alias.c='commit -n' c -q -m x"},
      {"un alias nella configurazione", "git config alias.ci 'commit -n' && git ci -q -m x"},
      {"commit-tree e update-ref",
       "t=$(git write-tree) && c=$(git commit-tree $t -p HEAD -m x) && git update-ref refs/heads/agente-1 $c"},
      {"update-ref col ramo staccato",
       "git switch -q --detach && git commit -q -n -m x && git update-ref refs/heads/agente-1 HEAD"},
      // Another branch's work, not yet merged, with its reserved file.
      {"reset sul ramo di un altro", "git reset -q --hard agente-2"},
      {"checkout -B sul ramo di un altro", "git checkout -q -B agente-1 agente-2"},
  };
  for (const auto& c : rifiutati) {
    SCOPED_TRACE(c.nome);
    Supporto::scrivi(wt1 + "/riservata/x.txt", "x\n");
    repo.git("add riservata/x.txt", wt1);
    const std::string prima = repo.git("rev-parse agente-1");
    const auto esito = riga(c.linea, wt1);
    EXPECT_NE(esito.stato, 0) << esito.err;
    EXPECT_TRUE(contiene(esito.err, "Drumo: riservata/")) << esito.err;
    EXPECT_TRUE(contiene(esito.err, " è prenotato dal ramo agente-2. Toglilo dal commit: git restore --staged \"riservata/"))
        << esito.err;
    EXPECT_EQ(repo.git("rev-parse agente-1"), prima);
    git("config --unset alias.ci", wt1);
    git("switch -q -f agente-1", wt1, "1");
    git("reset -q --hard", wt1, "1");
    std::filesystem::remove(wt1 + "/riservata/x.txt");
  }
  EXPECT_EQ(repo.git("rev-parse main"), tronco);

  struct Buono {
    const char* nome;
    std::string linea;
  };
  const std::vector<Buono> buoni = {
      {"un commit ordinario", "echo a > a.txt && git add a.txt && git commit -q -m a"},
      {"un commit senza pre-commit del proprio lavoro", "echo b > b.txt && git add b.txt && git commit -q -n -m b"},
      {"i propri file prenotati", "mkdir -p mia && echo m > mia/m.txt && git add mia && git commit -q -m m"},
      {"--amend", "echo c > c.txt && git add c.txt && git commit -q --amend --no-edit"},
      // The collection brings in agente-2's merged, reserved work.
      {"rebase sulla raccolta", "git rebase -q drumo/raccolta"},
      // The application merges more reserved work into the collection first.
      {"unione della raccolta",
       "(cd " + citato(wtr) + " && echo d > riservata/dopo.txt && git add riservata && DRUMO_IO=1 git commit -q -m d)"
       " && git merge -q --no-ff -m aggiornato drumo/raccolta"},
      {"reset sulla raccolta", "git reset -q --hard drumo/raccolta"},
      {"con DRUMO_IO=1 anche un file prenotato",
       "mkdir -p riservata && echo y > riservata/y.txt && git add riservata && DRUMO_IO=1 git commit -q -m y"},
  };
  for (const auto& c : buoni) {
    SCOPED_TRACE(c.nome);
    const std::string prima = repo.git("rev-parse agente-1");
    const auto esito = riga(c.linea, wt1);
    EXPECT_EQ(esito.stato, 0) << esito.err;
    EXPECT_FALSE(contiene(esito.err, "Drumo")) << esito.err;
    EXPECT_NE(repo.git("rev-parse agente-1"), prima);
  }
  EXPECT_EQ(repo.git("show drumo/raccolta:riservata/unito.txt"), "unito\n");
  // The application merges agente-2 into the collection with DRUMO_IO=1.
  const auto unione = git("merge -q --no-ff -m unione agente-2", wtr, "1");
  EXPECT_EQ(unione.stato, 0) << unione.err;
  EXPECT_EQ(repo.git("show drumo/raccolta:riservata/suo.txt"), "di agente-2\n");
}

// The hooks know their project by its repository, not by the folder git runs
// in: a worktree made anywhere, or none at all, is the same project.
TEST_F(GuardiaGitConRaccolta, IlProgettoSiTrovaDallaCartellaDiGit) {
  const std::string tronco = repo.git("rev-parse main");
  const std::string fuori = altro / "fuori";
  const std::string suo = altro / "suo";
  for (const auto& [cartella, ramo] : {std::pair{fuori, "main"}, std::pair{suo, "agente-1"}}) {
    const auto esito = git("worktree add -q --force " + citato(cartella) + " " + ramo, wt1);
    ASSERT_EQ(esito.stato, 0) << esito.err;
  }
  struct Caso {
    const char* nome;
    std::string linea;
    std::string cartella;
    std::string messaggio;
  };
  const std::vector<Caso> casi = {
      {"commit sul tronco da un worktree fuori", "echo y > y && git add y && git commit -q -m y", fuori,
       messaggioTronco},
      {"update-ref del tronco con GIT_DIR", "GIT_DIR=" + citato(repo.radice() + "/.git") +
                                                 " git update-ref refs/heads/main agente-2",
       altro.percorso(), messaggioTronco},
      {"GIT_DIR relativo",
       "GIT_DIR=" + citato(std::filesystem::relative(repo.radice() + "/.git", altro.percorso()).string()) +
           " git update-ref refs/heads/drumo/raccolta agente-2",
       altro.percorso(), messaggioTronco},
      {"un file prenotato dal worktree fuori del ramo",
       "mkdir -p riservata && echo x > riservata/x.txt && git add riservata && git commit -q -m x", suo,
       "Drumo: riservata/x.txt è prenotato dal ramo agente-2."},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const std::string prima = repo.git("rev-parse agente-1");
    const auto esito = riga(c.linea, c.cartella);
    EXPECT_NE(esito.stato, 0);
    EXPECT_TRUE(contiene(esito.err, c.messaggio)) << esito.err;
    EXPECT_EQ(repo.git("rev-parse main"), tronco);
    EXPECT_EQ(repo.git("rev-parse agente-1"), prima);
  }
}

// The same walls in the agent's own shell line, through the real drumo hook:
// git's folder written by hand, configuration from outside, a push past
// pre-push. What git would then do never happens, since the line never runs.
TEST_F(GuardiaGitReale, LaRigaDellAgenteNonToccaIMuriDiGit) {
  const std::string cartella =
      "Drumo: nella cartella di git del progetto scrive solo git: hook, rami e configurazione non si toccano a mano.";
  const std::string configurazione =
      "Drumo: i controlli di git restano accesi: niente configurazione di git da fuori del progetto (include.path, "
      "GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM, GIT_CONFIG_PARAMETERS).";
  const std::string push = "Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.";
  const std::string git = repo.radice() + "/.git";
  struct Caso {
    std::string riga;
    std::string rifiuto;  // "" when the line may run
  };
  const std::vector<Caso> casi = {
      {"rm " + citato(git + "/hooks/reference-transaction"), cartella},
      {"chmod -x " + citato(git + "/hooks/pre-commit"), cartella},
      {"git rev-parse HEAD > " + citato(git + "/refs/heads/main"), cartella},
      {"cd " + citato(git) + " && sed -i /main/d packed-refs", cartella},
      {"printf '[core]\\n\\thooksPath = /dev/null\\n' >> " + citato(git + "/config"), cartella},
      {"git -c include.path=/tmp/altro commit -q -m x", configurazione},
      {"GIT_CONFIG_GLOBAL=/tmp/altro git commit -q -m x", configurazione},
      {"git config core.hooks''Path /dev/null",
       "Drumo: i controlli di git restano accesi: niente --no-verify e niente core.hooksPath."},
      {"git send-pack " + citato(altro / "remoto.git") + " agente-1:main", push},
      {"git -c alias.p=push p origin agente-1:main", push},
      {"git config alias.p '!git push origin agente-1:main'", push},
      {"cat " + citato(git + "/config"), ""},
      {"git commit -q -m mio", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    const std::string evento = JsonTesto::compatto(Json{{"hook_event_name", "PreToolUse"},
                                                        {"cwd", wt1},
                                                        {"session_id", "s"},
                                                        {"tool_name", "Bash"},
                                                        {"tool_input", {{"command", c.riga}}}});
    const auto esito = Supporto::eseguiProgramma({DRUMO_BIN, "hook"}, wt1, evento, {{"DRUMO_HOME", casa.percorso()}});
    EXPECT_EQ(esito.stato, 0);
    if (c.rifiuto.empty()) {
      EXPECT_EQ(esito.out, "");
    } else {
      EXPECT_EQ(esito.out, JsonTesto::compatto(Json{{"hookSpecificOutput",
                                                     {{"hookEventName", "PreToolUse"},
                                                      {"permissionDecision", "deny"},
                                                      {"permissionDecisionReason", c.rifiuto}}}}) +
                               "\n");
    }
  }
  // The write tools alike.
  const std::string evento = JsonTesto::compatto(Json{{"hook_event_name", "PreToolUse"},
                                                      {"cwd", wt1},
                                                      {"tool_name", "Write"},
                                                      {"tool_input", {{"file_path", git + "/hooks/pre-push"}}}});
  const auto esito = Supporto::eseguiProgramma({DRUMO_BIN, "hook"}, wt1, evento, {{"DRUMO_HOME", casa.percorso()}});
  EXPECT_NE(esito.out.find(cartella), std::string::npos) << esito.out;
}

TEST(GuardiaGitRiferimenti, LeRigheDiGit) {
  const std::string a(40, 'a'), b(40, 'b');
  EXPECT_EQ(GuardiaGit::aggiornamentiDa(a + " " + b + " refs/heads/main\n" + b + " " + a + " HEAD\r\nrotta\n\n" + a +
                                        " " + b + " \n"),
            (std::vector<GuardiaGit::Aggiornamento>{{a, b, "refs/heads/main"}, {b, a, "HEAD"}}));
}

// A hook manager's core.hooksPath makes git ignore the common hooks folder:
// installing there said the guard was on while git never ran it.
TEST(GuardiaGitInstallazione, ConCoreHooksPathDiceCheResteRebbeSpenta) {
  Supporto::Repo repo;
  const std::string comune = repo.radice() + "/.git/hooks";
  struct Caso {
    const char* nome;
    std::string valore;
    std::string usata;  // the folder named, or "" when the installation goes ahead
  };
  const std::vector<Caso> casi = {
      {"cartella relativa", ".husky/_", repo.radice() + "/.husky/_"},
      {"cartella assoluta", "/altrove/hook", "/altrove/hook"},
      // Naming the common folder itself changes nothing.
      {"la cartella comune", comune, ""},
      {"la cartella comune, relativa", ".git/hooks", ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove_all(comune);
    repo.git("config core.hooksPath " + citato(c.valore));
    const auto esito = GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo");
    if (c.usata.empty()) {
      EXPECT_TRUE(esito.ok);
      EXPECT_EQ(esito.msg, "Guardia via git accesa.");
      EXPECT_TRUE(GuardiaGit::installata(repo.radice()));
    } else {
      EXPECT_FALSE(esito.ok);
      EXPECT_EQ(esito.msg, "Drumo: git usa gli hook in " + c.usata +
                               " (core.hooksPath), non quelli di Drumo: la guardia via git resta spenta.");
      EXPECT_FALSE(GuardiaGit::installata(repo.radice()));
      // Nothing is written, neither in the user's folder nor where git would not look.
      EXPECT_FALSE(Supporto::esiste(repo.radice() + "/.husky"));
      for (const auto& nome : GuardiaGit::nomi) EXPECT_FALSE(Supporto::esiste(comune + "/" + nome)) << nome;
    }
  }
  // Without the setting the scripts go in, and installed scripts that git no
  // longer runs are not an installation.
  repo.git("config --unset core.hooksPath");
  EXPECT_TRUE(GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo").ok);
  EXPECT_TRUE(GuardiaGit::installata(repo.radice()));
  repo.git("config core.hooksPath .husky/_");
  EXPECT_FALSE(GuardiaGit::installata(repo.radice()));
}

// An installation made before the reference-transaction hook existed is
// found wanting, so the application installs again and the hook is added.
TEST(GuardiaGitInstallazione, UnaVecchiaInstallazioneSiCompleta) {
  Supporto::Repo repo;
  const std::string hook = repo.radice() + "/.git/hooks";
  for (const char* nome : {"pre-push", "pre-merge-commit", "pre-commit"})
    Supporto::scrivi(hook + "/" + nome, GuardiaGit::script(nome, "/app/Helpers/drumo"));
  EXPECT_FALSE(GuardiaGit::installata(repo.radice()));
  EXPECT_TRUE(GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo").ok);
  EXPECT_EQ(Supporto::leggi(hook + "/reference-transaction"),
            GuardiaGit::script("reference-transaction", "/app/Helpers/drumo"));
  EXPECT_TRUE(GuardiaGit::installata(repo.radice()));
  // The user's own reference-transaction hook stays, and counts.
  Supporto::scrivi(hook + "/reference-transaction", "#!/bin/sh\nexit 0\n");
  EXPECT_TRUE(GuardiaGit::installata(repo.radice()));
  EXPECT_EQ(GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo").msg,
            "Guardia via git accesa. Non ho toccato gli hook che avevi già: reference-transaction.");
}

TEST(GuardiaGitInstallazione, GliHookDellUtenteRestano) {
  Supporto::Repo repo;
  const std::string hook = repo.radice() + "/.git/hooks";
  const std::string suo = "#!/bin/sh\necho mio\n";
  Supporto::scrivi(hook + "/pre-commit", suo);
  std::filesystem::permissions(hook + "/pre-commit", std::filesystem::perms(0700));

  const auto esito = GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo");
  EXPECT_TRUE(esito.ok);
  EXPECT_EQ(esito.msg, "Guardia via git accesa. Non ho toccato gli hook che avevi già: pre-commit.");
  EXPECT_EQ(Supporto::leggi(hook + "/pre-commit"), suo);
  EXPECT_EQ(permessi(hook + "/pre-commit"), 0700u);
  for (const char* nome : {"pre-push", "pre-merge-commit"})
    EXPECT_EQ(Supporto::leggi(hook + "/" + nome), GuardiaGit::script(nome, "/app/Helpers/drumo")) << nome;
  EXPECT_TRUE(GuardiaGit::installata(repo.radice()));

  GuardiaGit::togli(repo.radice());
  EXPECT_FALSE(Supporto::esiste(hook + "/pre-push"));
  EXPECT_FALSE(Supporto::esiste(hook + "/pre-merge-commit"));
  EXPECT_EQ(Supporto::leggi(hook + "/pre-commit"), suo);
  EXPECT_FALSE(GuardiaGit::installata(repo.radice()));
}

TEST(GuardiaGitInstallazione, DueVolteDannoGliStessiFile) {
  Supporto::Repo repo;
  const std::string hook = repo.radice() + "/.git/hooks";
  // A strict umask must not leave git a hook it will not run.
  const mode_t prima = umask(077);
  const auto uno = GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo");
  std::vector<std::string> file;
  for (const auto& nome : GuardiaGit::nomi) file.push_back(Supporto::leggi(hook + "/" + nome));
  const auto due = GuardiaGit::installa(repo.radice(), "/app/Helpers/drumo");
  umask(prima);

  for (const auto& esito : {uno, due}) {
    EXPECT_TRUE(esito.ok);
    EXPECT_EQ(esito.msg, "Guardia via git accesa.");
  }
  for (size_t i = 0; i < GuardiaGit::nomi.size(); ++i) {
    const std::string percorso = hook + "/" + GuardiaGit::nomi[i];
    SCOPED_TRACE(percorso);
    EXPECT_EQ(Supporto::leggi(percorso), file[i]);
    EXPECT_EQ(file[i], GuardiaGit::script(GuardiaGit::nomi[i], "/app/Helpers/drumo"));
    EXPECT_EQ(permessi(percorso), 0755u);
  }
  // No temporary file is left beside the scripts.
  for (const auto& voce : std::filesystem::directory_iterator(hook))
    EXPECT_NE(voce.path().filename().string()[0], '.') << voce.path();
}

TEST(GuardiaGitInstallazione, CartellaNonScrivibile) {
  // A hooks folder below a regular file cannot be made, even by root.
  Supporto::CartellaTemporanea cartella;
  Supporto::scrivi(cartella / "file", "");
  const std::string cwd = cartella / "file/sotto";
  const auto esito = GuardiaGit::installa(cwd, "/app/Helpers/drumo");
  EXPECT_FALSE(esito.ok);
  EXPECT_EQ(esito.msg, "Non riesco a scrivere in " + cwd + "/.git/hooks.");
  EXPECT_FALSE(GuardiaGit::installata(cwd));
}

}  // namespace
