// Whole-file plumbing against real files and a real repository.
#include "core/sistema/file.h"

#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

TEST(File, CartellaGitDiUnWorktree) {
  Supporto::Repo repo;
  std::string wt = repo.worktree("agente-1");
  EXPECT_EQ(Sistema::cartellaGit(repo.radice()), repo.radice() + "/.git");
  EXPECT_NE(Sistema::cartellaGit(wt).find("/.git/worktrees/"), std::string::npos);
}

// flock belongs to the open file, so a second Blocco in the same process
// meets the first as another process would.
TEST(Blocco, SenzaAttesaCedeAChiLoTiene) {
  Supporto::CartellaTemporanea cartella;
  const std::string lock = cartella / "x.lock";
  {
    Sistema::Blocco primo(lock);
    ASSERT_TRUE(primo.preso());
    EXPECT_FALSE(primo.occupato());
    Sistema::Blocco secondo(lock, Sistema::Blocco::Attesa::mai);
    EXPECT_FALSE(secondo.preso());
    EXPECT_TRUE(secondo.occupato());
    // Only the holder writes: the refused one must not wipe the holder's pid.
    EXPECT_TRUE(primo.scrivi("tanto testo di prima\n"));
    EXPECT_TRUE(primo.scrivi("42\n"));
    EXPECT_FALSE(secondo.scrivi("7\n"));
    EXPECT_EQ(Supporto::leggi(lock), "42\n");
  }
  // The first one gone, the lock is free again.
  Sistema::Blocco terzo(lock, Sistema::Blocco::Attesa::mai);
  EXPECT_TRUE(terzo.preso());
  EXPECT_FALSE(terzo.occupato());
}

// A lock file that cannot be made is no other holder: callers carry on.
TEST(Blocco, FileImpossibileNonEOccupato) {
  Supporto::CartellaTemporanea cartella;
  Sistema::Blocco b(cartella / "manca/x.lock", Sistema::Blocco::Attesa::mai);
  EXPECT_FALSE(b.preso());
  EXPECT_FALSE(b.occupato());
}

}  // namespace

// The umask belongs to the whole process: a writer that changed it even for
// an instant gave whatever another thread created meanwhile (DrumoApp runs
// git for its merges on threads) the wrong mode. The kernel's own record is
// read, so the test itself never touches the mask while the writer works.
TEST(File, ScritturaNonToccaLaMascheraDelProcesso) {
  auto maschera = [] {
    const std::string stato = Supporto::leggi("/proc/self/status");
    const auto riga = stato.find("\nUmask:\t");
    return riga == std::string::npos ? std::string() : stato.substr(riga + 8, 4);
  };
  if (maschera().empty()) GTEST_SKIP() << "the system does not show the umask";
  const mode_t prima = umask(022);
  Supporto::CartellaTemporanea t;
  std::atomic<bool> finito = false;
  std::thread scrittore([&] {
    for (int i = 0; i < 600; ++i) Sistema::scriviAtomico(t / "f.json", "{}");
    finito = true;
  });
  int diverse = 0;
  while (!finito)
    if (maschera() != "0022") ++diverse;
  scrittore.join();
  umask(prima);
  EXPECT_EQ(diverse, 0);
}

// The file gets its mode less the umask, as a file the program creates would.
TEST(File, ModoDelFileMenoLaMaschera) {
  const mode_t prima = umask(027);
  Supporto::CartellaTemporanea t;
  const bool scritto = Sistema::scriviAtomico(t / "f.json", "{}");
  const mode_t dopo = umask(prima);
  ASSERT_TRUE(scritto);
  EXPECT_EQ(dopo, mode_t(027));
  struct stat st;
  ASSERT_EQ(stat((t / "f.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, mode_t(0640));
}

// A writer killed between writing aside and renaming leaves its temporary
// file behind for ever; the next writer of the same file clears them.
TEST(File, LoScrittoreSuccessivoTogliGliAvanziVecchi) {
  Supporto::CartellaTemporanea t;
  using namespace std::chrono_literals;
  struct Caso {
    std::string nome;
    std::filesystem::file_time_type::duration eta;
    bool resta;
  };
  const std::vector<Caso> casi = {
      {".f.json.tmp-AbC123", 2h, false},    // the file's own leftover, old: gone
      {".f.json.tmp-XyZ789", 10min, true},  // young: maybe a writer at work
      {".g.json.tmp-AbC123", 2h, true},     // another file's, for its own writer
      {".f.json.tmp-AbC1234", 2h, true},    // not a name the writer makes
      {"f.json.tmp-AbC123", 2h, true},      // nor this one
  };
  const auto ora = std::filesystem::file_time_type::clock::now();
  for (const auto& c : casi) {
    Supporto::scrivi(t / c.nome, "mezzo");
    std::filesystem::last_write_time(t / c.nome, ora - c.eta);
  }
  // An old folder of the same shape is not a leftover of ours.
  std::filesystem::create_directory(t / ".f.json.tmp-Dir456");
  std::filesystem::last_write_time(t / ".f.json.tmp-Dir456", ora - 2h);

  ASSERT_TRUE(Sistema::scriviAtomico(t / "f.json", "{}"));
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(std::filesystem::exists(t / c.nome), c.resta);
  }
  EXPECT_TRUE(std::filesystem::is_directory(t / ".f.json.tmp-Dir456"));
  EXPECT_EQ(Supporto::leggi(t / "f.json"), "{}");
}
