#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace Supporto {

CartellaTemporanea::CartellaTemporanea() {
  const char* base = std::getenv("TMPDIR");
  std::string modello = std::string(base && *base ? base : "/tmp") + "/drumo-test-XXXXXX";
  std::vector<char> buf(modello.begin(), modello.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
  // Resolve links (for instance /tmp on macOS) so paths compare as git prints them.
  percorso_ = std::filesystem::canonical(buf.data()).string();
}

CartellaTemporanea::~CartellaTemporanea() {
  std::error_code ec;
  std::filesystem::remove_all(percorso_, ec);
}

Esito drumo(const std::vector<std::string>& argomenti, const std::string& cartella, const std::string& casa) {
  std::vector<std::string> riga = {DRUMO_BIN};
  riga.insert(riga.end(), argomenti.begin(), argomenti.end());
  return eseguiProgramma(riga, cartella, "", ambienteDrumo(casa));
}

Sfondo::Sfondo(const std::vector<std::string>& argomenti, const std::string& cartella,
               const std::map<std::string, std::string>& env, const std::string& uscita,
               const std::string& errori) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int out = open(uscita.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int err = open(errori.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int nulla = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || nulla < 0 || chdir(cartella.c_str()) != 0) _exit(126);
    dup2(nulla, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
}

Sfondo::~Sfondo() { ferma(SIGTERM); }

bool Sfondo::vivo() {
  if (pid_ <= 0 || finito_) return false;
  int stato = 0;
  if (waitpid(pid_, &stato, WNOHANG) == pid_) {
    finito_ = true;
    stato_ = WIFEXITED(stato) ? WEXITSTATUS(stato) : 128 + WTERMSIG(stato);
  }
  return !finito_;
}

void Sfondo::segnala(int segnale) {
  if (pid_ > 0 && !finito_) kill(-pid_, segnale);
}

int Sfondo::ferma(int segnale) {
  if (pid_ <= 0) return -1;
  auto entro = [&](std::chrono::seconds secondi) {
    const auto fine = std::chrono::steady_clock::now() + secondi;
    while (vivo() && std::chrono::steady_clock::now() < fine)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !vivo();
  };
  segnala(segnale);
  if (!entro(std::chrono::seconds(30))) {
    segnala(SIGKILL);
    entro(std::chrono::seconds(5));
  }
  // Whatever the program left in its group goes too.
  kill(-pid_, SIGKILL);
  return stato_;
}

std::map<std::string, std::string> ambienteDrumo(const std::string& casa) {
  return {{"DRUMO_HOME", casa}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
}

std::map<std::string, std::string> ambienteDrumoConAutore(const std::string& casa) {
  auto e = ambienteDrumo(casa);
  e.insert({{"GIT_AUTHOR_NAME", "Prova"},
            {"GIT_AUTHOR_EMAIL", "prova@x.invalid"},
            {"GIT_COMMITTER_NAME", "Prova"},
            {"GIT_COMMITTER_EMAIL", "prova@x.invalid"}});
  return e;
}

std::string citato(const std::string& parola) {
  std::string r = "'";
  for (char c : parola) {
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}

Esito eseguiProgramma(const std::vector<std::string>& argomenti, const std::string& cartella,
                      const std::string& ingresso, const std::map<std::string, std::string>& env) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");

  std::map<std::string, std::string> ambiente;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto uguale = s.find('=');
    if (uguale != std::string::npos) ambiente[s.substr(0, uguale)] = s.substr(uguale + 1);
  }
  for (auto& [k, v] : env) ambiente[k] = v;
  std::vector<std::string> righe;
  for (auto& [k, v] : ambiente) righe.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& r : righe) envp.push_back(r.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argomenti;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cartella.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);

  Esito esito;
  size_t scritto = 0;
  int fdIn = in[1];
  if (ingresso.empty()) {
    close(fdIn);
    fdIn = -1;
  } else {
    fcntl(fdIn, F_SETFL, O_NONBLOCK);
  }
  bool apertoOut = true, apertoErr = true;
  char buf[65536];
  while (apertoOut || apertoErr || fdIn >= 0) {
    pollfd fds[3];
    int n = 0;
    if (apertoOut) fds[n++] = {out[0], POLLIN, 0};
    if (apertoErr) fds[n++] = {err[0], POLLIN, 0};
    if (fdIn >= 0) fds[n++] = {fdIn, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == fdIn) {
        ssize_t w = write(fdIn, ingresso.data() + scritto, ingresso.size() - scritto);
        if (w > 0) scritto += size_t(w);
        if (w < 0 && errno != EAGAIN) scritto = ingresso.size();
        if (scritto >= ingresso.size()) {
          close(fdIn);
          fdIn = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool eOut = fds[i].fd == out[0];
      if (r <= 0) {
        (eOut ? apertoOut : apertoErr) = false;
      } else {
        (eOut ? esito.out : esito.err).append(buf, size_t(r));
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  esito.stato = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return esito;
}

Esito esegui(const std::string& comando, const std::string& cartella, const std::string& ingresso,
             const std::map<std::string, std::string>& env) {
  return eseguiProgramma({"/bin/sh", "-c", comando}, cartella, ingresso, env);
}

void scrivi(const std::string& percorso, const std::string& contenuto) {
  std::filesystem::path p(percorso);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream f(percorso, std::ios::binary | std::ios::trunc);
  f << contenuto;
}

std::string leggi(const std::string& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  if (!f) return "";
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool esiste(const std::string& percorso) {
  struct stat st;
  return lstat(percorso.c_str(), &st) == 0;
}

namespace {
// Git with a fixed identity and none of the machine's configuration.
const std::map<std::string, std::string>& ambienteGit() {
  static const std::map<std::string, std::string> env = {
      {"GIT_CONFIG_GLOBAL", "/dev/null"},    {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_AUTHOR_NAME", "Prova"},          {"GIT_AUTHOR_EMAIL", "prova@example.invalid"},
      {"GIT_COMMITTER_NAME", "Prova"},       {"GIT_COMMITTER_EMAIL", "prova@example.invalid"},
      {"DRUMO_IO", "1"},
  };
  return env;
}
}  // namespace

Repo::Repo(const std::string& tronco) {
  radice_ = cartella_ / "progetto";
  std::filesystem::create_directories(radice_);
  git("init -q -b " + citato(tronco));
  commit("LEGGIMI.md", "progetto di prova\n");
}

std::string Repo::git(const std::string& argomenti, const std::string& cartella) {
  const std::string dove = cartella.empty() ? radice_ : cartella;
  Esito e = esegui("/usr/bin/git " + argomenti, dove, "", ambienteGit());
  EXPECT_EQ(e.stato, 0) << "git " << argomenti << " in " << dove << ": " << e.out << e.err;
  return e.out;
}

std::string Repo::worktree(const std::string& ramo) {
  std::string nome = ramo;
  for (char& c : nome)
    if (c == '/') c = '-';
  std::string percorso = cartella_ / ("wt-" + nome);
  git("worktree add -q -b " + citato(ramo) + " " + citato(percorso));
  return percorso;
}

void Repo::commit(const std::string& file, const std::string& contenuto, const std::string& cartella) {
  const std::string dove = cartella.empty() ? radice_ : cartella;
  scrivi(dove + "/" + file, contenuto);
  git("add -- " + citato(file), dove);
  git("commit -q -m " + citato("cambia " + file), dove);
}

}  // namespace Supporto
