// drumo fai through the real binary and the real zsh: the usage line, the
// command's own status, two worktrees taking turns, signals while waiting and
// while running, and many copies racing with one killed while it holds.
#include "cli/semaforo.h"
#include "core/dove.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Supporto::CartellaTemporanea;
using Supporto::citato;

const std::string uso = "Uso: drumo fai \"comando da lanciare uno alla volta\"\n";

// The semaphore files (not their lock files) in the data folder.
std::vector<std::string> semafori(const std::string& dati) {
  std::vector<std::string> trovati;
  std::error_code ec;
  for (auto& voce : std::filesystem::directory_iterator(dati + "/semaforo", ec))
    if (voce.path().extension() == ".json") trovati.push_back(voce.path().string());
  return trovati;
}

// Waits until `fatto` holds, for at most `limite`.
bool finche(const std::function<bool()>& fatto, std::chrono::milliseconds limite = 20s) {
  auto fine = std::chrono::steady_clock::now() + limite;
  while (!fatto()) {
    if (std::chrono::steady_clock::now() > fine) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A drumo fai running in the background, in its own process group (as a
// terminal's foreground job is), its output going to a file.
class InCorso {
public:
  InCorso(const std::vector<std::string>& argomenti, const std::string& cartella, const std::string& uscita,
          const std::string& dati)
      : uscita_(uscita) {
    std::vector<std::string> args = argomenti;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "DRUMO_HOME=" + dati;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      int in = open("/dev/null", O_RDONLY);
      int out = open(uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || chdir(cartella.c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      putenv(home.data());
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    setpgid(pid_, pid_);
  }
  ~InCorso() {
    if (vivo()) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  std::string uscita() const { return Supporto::leggi(uscita_); }
  /// Still running; reaps it when it has ended.
  bool vivo() {
    if (!stato_ && pid_ > 0) {
      int stato = 0;
      if (waitpid(pid_, &stato, WNOHANG) == pid_) stato_ = stato;
    }
    return !stato_;
  }

  /// The raw wait status; kills the group and fails the test when it takes
  /// longer than `limite`.
  int attendi(std::chrono::milliseconds limite = 30s) {
    if (!finche([&] { return !vivo(); }, limite)) {
      ADD_FAILURE() << "still running after " << limite.count() << " ms: " << uscita();
      kill(-pid_, SIGKILL);
      int stato = 0;
      waitpid(pid_, &stato, 0);
      stato_ = stato;
    }
    return *stato_;
  }

private:
  pid_t pid_ = -1;
  std::optional<int> stato_;
  std::string uscita_;
};

int uscitaDi(int stato) { return WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato); }

class FaiDalProgramma : public ::testing::Test {
protected:
  void SetUp() override { Dove::impostaBase(dati.percorso()); }
  Supporto::Esito fai(const std::vector<std::string>& parole, const std::string& cartella,
                      const std::string& ingresso = "", std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argomenti = {DRUMO_BIN, "fai"};
    argomenti.insert(argomenti.end(), parole.begin(), parole.end());
    env["DRUMO_HOME"] = dati.percorso();
    return Supporto::eseguiProgramma(argomenti, cartella, ingresso, env);
  }
  InCorso avvia(const std::string& comando, const std::string& cartella, const std::string& nome) {
    return InCorso({DRUMO_BIN, "fai", comando}, cartella, segni / nome, dati.percorso());
  }

  CartellaTemporanea dati;
  CartellaTemporanea segni;  // marks the commands leave, and the outputs
  Supporto::Repo repo;
};

TEST_F(FaiDalProgramma, ComandoEStato) {
  struct Caso {
    const char* nome;
    std::vector<std::string> parole;
    std::string ingresso;
    std::string out;
    int stato;
  };
  const std::vector<Caso> casi = {
      {"nessun argomento", {}, "", uso, 1},
      {"argomento vuoto", {""}, "", uso, 1},
      // Spaces are a command, an empty one for the shell.
      {"solo spazi", {"   "}, "", "", 0},
      // The command's status is passed through, not flattened to 0 or 1.
      {"exit 3", {"exit 3"}, "", "", 3},
      // Arguments are joined with single spaces, and zsh reads the line.
      {"parole separate", {"echo", "uno", "due;", "exit", "4"}, "", "uno due\n", 4},
      // Standard input is the caller's.
      {"legge l'ingresso", {"read riga; echo letto $riga"}, "ciao\n", "letto ciao\n", 0},
      // It is zsh that runs it: $ZSH_NAME is set.
      {"zsh", {"echo $ZSH_NAME"}, "", "zsh\n", 0},
      // A command that dies by a signal: 128 + the signal, as a shell says.
      {"ucciso", {"kill -TERM $$"}, "", "", 128 + SIGTERM},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto esito = fai(c.parole, repo.radice(), c.ingresso);
    EXPECT_EQ(esito.out, c.out);
    EXPECT_EQ(esito.err, "");
    EXPECT_EQ(esito.stato, c.stato);
    EXPECT_EQ(semafori(dati.percorso()), std::vector<std::string>{});
  }
}

TEST_F(FaiDalProgramma, FuoriDaUnProgettoPartSubito) {
  CartellaTemporanea fuori;
  auto esito = fai({"pwd; echo $PROVA_FAI >&2; exit 2"}, fuori.percorso(), "", {{"PROVA_FAI", "ereditato"}});
  // The folder and the environment are the caller's; standard error is not captured.
  EXPECT_EQ(esito.out, fuori.percorso() + "\n");
  EXPECT_EQ(esito.err, "ereditato\n");
  EXPECT_EQ(esito.stato, 2);
  EXPECT_FALSE(Supporto::esiste(dati / "semaforo"));
}

TEST_F(FaiDalProgramma, FileStantioNonBlocca) {
  pid_t morto = fork();
  if (morto == 0) _exit(0);
  waitpid(morto, nullptr, 0);
  const std::vector<std::string> stantii = {
      R"({"ramo":"agente-1","cosa":"npm test","quando":1,"pid":)" + std::to_string(morto) + "}",
      R"({"ramo":"agente-1","cosa":"npm test","quando":1,"pid":0})",
      R"({"ramo":"agente-1","quando":1,"pid":1})",
      "non JSON",
  };
  for (const auto& testo : stantii) {
    SCOPED_TRACE(testo);
    Supporto::scrivi(Semaforo::file(repo.radice()), testo);

    auto esito = fai({"echo via"}, repo.radice());
    EXPECT_EQ(esito.out, "via\n");
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(semafori(dati.percorso()), std::vector<std::string>{});
  }
}

TEST_F(FaiDalProgramma, DueWorktreeAspettanoIlTurno) {
  const std::string uno = repo.worktree("agente-1");
  const std::string due = repo.worktree("agente-2");
  const std::string primoComando =
      "touch " + citato(segni / "dentro") + "; while [ ! -e " + citato(segni / "via") + " ]; do sleep 0.05; done; echo primo";
  InCorso primo = avvia(primoComando, uno, "uno.out");
  ASSERT_TRUE(finche([&] { return Supporto::esiste(segni / "dentro"); })) << primo.uscita();
  ASSERT_EQ(semafori(dati.percorso()).size(), 1u);

  InCorso secondo = avvia("echo secondo; exit 4", due, "due.out");
  const std::string attesa = "Drumo: agente-1 sta già eseguendo " + primoComando + ". Aspetto il mio turno.\n";
  ASSERT_TRUE(finche([&] { return secondo.uscita() == attesa; })) << secondo.uscita();
  // Long enough for more refused attempts, which must stay silent.
  std::this_thread::sleep_for(4500ms);
  EXPECT_EQ(secondo.uscita(), attesa);
  EXPECT_TRUE(secondo.vivo());

  Supporto::scrivi(segni / "via", "");
  EXPECT_EQ(uscitaDi(primo.attendi()), 0);
  EXPECT_EQ(primo.uscita(), "primo\n");
  EXPECT_EQ(uscitaDi(secondo.attendi()), 4);
  EXPECT_EQ(secondo.uscita(), attesa + "secondo\n");
  EXPECT_EQ(semafori(dati.percorso()), std::vector<std::string>{});
}

TEST_F(FaiDalProgramma, SegnaleMentreAspetta) {
  const std::string altro = repo.worktree("agente-2");
  InCorso titolare = avvia("touch " + citato(segni / "dentro") + "; while [ ! -e " + citato(segni / "via") +
                               " ]; do sleep 0.05; done",
                           repo.radice(), "titolare.out");
  ASSERT_TRUE(finche([&] { return Supporto::esiste(segni / "dentro"); })) << titolare.uscita();
  const auto file = semafori(dati.percorso());
  ASSERT_EQ(file.size(), 1u);
  const std::string lanterna = Supporto::leggi(file[0]);

  for (int segnale : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(segnale));
    InCorso attende = avvia("touch " + citato(segni / "partito"), altro, "attende.out");
    ASSERT_TRUE(finche([&] { return attende.uscita().find("Aspetto il mio turno.") != std::string::npos; }));
    kill(attende.pid(), segnale);
    // It stops at once, not at its next attempt, and ends as the signal would.
    int stato = attende.attendi(1500ms);
    EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == segnale) << stato;
    EXPECT_FALSE(Supporto::esiste(segni / "partito"));
    EXPECT_EQ(Supporto::leggi(file[0]), lanterna);
  }
  Supporto::scrivi(segni / "via", "");
  EXPECT_EQ(uscitaDi(titolare.attendi()), 0);
  EXPECT_EQ(semafori(dati.percorso()), std::vector<std::string>{});
}

TEST_F(FaiDalProgramma, SegnaleMentreIlComandoGira) {
  struct Caso {
    const char* nome;
    int segnale;
    bool alGruppo;  // the terminal's Ctrl-C reaches the whole group; kill(1) only drumo
    std::string comando;
    int stato;
  };
  const std::string attendiVia = "while [ ! -e " + citato(segni / "via") + " ]; do sleep 0.05; done";
  const std::string dentro = "touch " + citato(segni / "dentro") + "; ";
  const std::vector<Caso> casi = {
      // The command handles the Ctrl-C and ends its own way; that is the status.
      {"Ctrl-C al gruppo", SIGINT, true, "trap 'echo pulisco; exit 7' INT; " + dentro + "while true; do sleep 0.05; done", 7},
      // Sent to drumo alone: the command runs to its end.
      {"SIGTERM a drumo", SIGTERM, false, dentro + attendiVia + "; echo finito; exit 5", 5},
      {"SIGHUP a drumo", SIGHUP, false, dentro + attendiVia + "; echo finito; exit 5", 5},
      {"SIGINT a drumo", SIGINT, false, dentro + attendiVia + "; echo finito; exit 5", 5},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove(segni / "dentro");
    std::filesystem::remove(segni / "via");
    InCorso gira = avvia(c.comando, repo.radice(), "gira.out");
    ASSERT_TRUE(finche([&] { return Supporto::esiste(segni / "dentro"); })) << gira.uscita();
    kill(c.alGruppo ? -gira.pid() : gira.pid(), c.segnale);
    std::this_thread::sleep_for(300ms);
    if (!c.alGruppo) {
      EXPECT_TRUE(gira.vivo());
      // Still held while the command runs.
      EXPECT_EQ(semafori(dati.percorso()).size(), 1u);
      Supporto::scrivi(segni / "via", "");
    }
    EXPECT_EQ(uscitaDi(gira.attendi()), c.stato);
    EXPECT_EQ(gira.uscita(), c.alGruppo ? "pulisco\n" : "finito\n");
    EXPECT_EQ(semafori(dati.percorso()), std::vector<std::string>{});
  }
}

// Eight copies at once, each command failing if another runs at the same
// time; the first holder is killed outright while the others wait.
TEST_F(FaiDalProgramma, OttoInsiemeMaiSovrapposti) {
  const std::vector<std::string> cartelle = {repo.radice(), repo.worktree("agente-1"), repo.worktree("agente-2")};
  const std::string dentro = citato(segni / "dentro");
  const std::string sezione = "mkdir " + dentro + " || { touch " + citato(segni / "sovrapposti") + "; exit 9; }; ";

  InCorso vittima = avvia(sezione + "touch " + citato(segni / "vittima") + "; sleep 60; rmdir " + dentro,
                          cartelle[0], "vittima.out");
  ASSERT_TRUE(finche([&] { return Supporto::esiste(segni / "vittima"); })) << vittima.uscita();

  std::vector<std::unique_ptr<InCorso>> altri;
  for (int i = 0; i < 7; ++i)
    altri.push_back(std::make_unique<InCorso>(
        std::vector<std::string>{DRUMO_BIN, "fai", sezione + "sleep 0.2; rmdir " + dentro},
        cartelle[size_t(i) % cartelle.size()], segni / ("altro" + std::to_string(i) + ".out"), dati.percorso()));
  for (auto& a : altri)
    ASSERT_TRUE(finche([&] { return a->uscita().find("Aspetto il mio turno.") != std::string::npos; })) << a->uscita();

  // Killed with its command, as a crash would leave it: the file stays with a
  // dead pid. Its folder goes before the process is reaped, so no waiter can
  // find the pid gone while the folder is still there.
  kill(-vittima.pid(), SIGKILL);
  std::this_thread::sleep_for(100ms);
  std::filesystem::remove(segni / "dentro");
  vittima.attendi();
  ASSERT_EQ(semafori(dati.percorso()).size(), 1u);

  for (auto& a : altri) EXPECT_EQ(uscitaDi(a->attendi(60s)), 0) << a->uscita();
  EXPECT_FALSE(Supporto::esiste(segni / "sovrapposti"));
  EXPECT_FALSE(Supporto::esiste(segni / "dentro"));
  EXPECT_EQ(semafori(dati.percorso()), std::vector<std::string>{});
}

}  // namespace
