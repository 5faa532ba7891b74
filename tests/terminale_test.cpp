// The agent's own session through the real DrumoApp and the real tmux: a
// stand-in agent that reads lines and prints them back, started in its
// worktree, read and written through tmux itself, and ended when the agent
// is retired. Each test has its own data folder, so its own tmux server
// (its socket there), ended at the test's end.
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

class SessioneAgente : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  Supporto::CartellaTemporanea attrezzi;
  Supporto::Repo repo;
  std::map<std::string, std::string> env = Supporto::ambienteDrumoConAutore(casa.percorso());
  std::string eco;

  void SetUp() override {
    if (Supporto::esegui("command -v tmux", casa.percorso(), "", env).stato != 0) GTEST_SKIP() << "tmux non c'è";
    eco = attrezzi / "eco";
    Supporto::scrivi(eco, "#!/bin/sh\necho \"pronto in $(pwd)\"\nwhile read riga; do echo \"eco: $riga\"; done\n");
    chmod(eco.c_str(), 0755);
    Supporto::scrivi(casa / "config.json", R"({"agente": [")" + eco + R"("], "progetti": {}})");
  }
  void TearDown() override {
    Supporto::esegui("tmux -S " + Supporto::citato(casa / "tmux.sock") + " kill-server 2>/dev/null", casa.percorso(),
                     "", env);
  }
  Supporto::Esito tmux(const std::string& argomenti) {
    return Supporto::esegui("tmux -S " + Supporto::citato(casa / "tmux.sock") + " " + argomenti, repo.radice(), "", env);
  }
  bool attiva(const std::string& nome) { return tmux("has-session -t =" + nome + " 2>/dev/null").stato == 0; }
  Supporto::Esito app(const std::string& argomenti) {
    return Supporto::esegui(std::string(DRUMO_APP_BIN) + " " + argomenti, repo.radice(), "", env);
  }
  // The screen once it shows `atteso`, within a generous time.
  std::string schermoCon(const std::string& nome, const std::string& atteso) {
    std::string tutto;
    for (int i = 0; i < 200; ++i) {
      tutto = tmux("capture-pane -p -t =" + nome + ":").out;
      if (tutto.find(atteso) != std::string::npos) return tutto;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return tutto;
  }
};

TEST_F(SessioneAgente, AvviatoLettoScrittoEChiusoAlCongedo) {
  auto avvio = app("agente uno --avvia");
  ASSERT_EQ(avvio.stato, 0) << avvio.out;
  const std::string cartella = repo.radice() + "-uno";
  const std::string nome = std::filesystem::path(repo.radice()).filename().string() + "-uno";
  EXPECT_NE(avvio.out.find("Drumo: l'agente uno è avviato (" + eco + " nella sessione tmux " + nome +
                           "): DrumoApp attacca uno per parlargli.\n"),
            std::string::npos)
      << avvio.out;
  EXPECT_NE(schermoCon(nome, "pronto in " + cartella).find("pronto in " + cartella), std::string::npos);

  // Started again: said, not doubled; the worktree is not made twice.
  auto ancora = app("agente uno --avvia");
  EXPECT_EQ(ancora.stato, 0);
  EXPECT_NE(ancora.out.find("è già avviato"), std::string::npos) << ancora.out;

  ASSERT_EQ(tmux("send-keys -t =" + nome + ": -l 'ciao'").stato, 0);
  ASSERT_EQ(tmux("send-keys -t =" + nome + ": Enter").stato, 0);
  EXPECT_NE(schermoCon(nome, "eco: ciao").find("eco: ciao"), std::string::npos);

  // attacca outside a terminal: tmux refuses, but a session that is not there is said first.
  auto senza = app("attacca due");
  EXPECT_EQ(senza.stato, 1);
  EXPECT_EQ(senza.out, "Drumo: l'agente due non è avviato: DrumoApp agente due --avvia lo avvia.\n");

  auto congedo = app("congeda uno");
  ASSERT_EQ(congedo.stato, 0) << congedo.out;
  EXPECT_FALSE(attiva(nome));
  EXPECT_FALSE(std::filesystem::exists(cartella));
}

TEST_F(SessioneAgente, UnProgrammaCheNonCeLoDice) {
  Supporto::scrivi(casa / "config.json", R"({"agente": ["/nessun/programma"], "progetti": {}})");
  auto avvio = app("agente uno --avvia");
  // tmux starts the session and the program fails in it: the session ends.
  const std::string nome = std::filesystem::path(repo.radice()).filename().string() + "-uno";
  for (int i = 0; i < 100 && attiva(nome); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(attiva(nome)) << avvio.out;
}

}  // namespace
