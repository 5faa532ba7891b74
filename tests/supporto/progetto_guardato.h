// A git project that Drumo watches, for the end-to-end tests of the queue
// and the application: a data folder of the test's own, real git, and the
// real drumo and DrumoApp (DRUMO_BIN and DRUMO_APP_BIN, set by the test
// program's build).
#pragma once

#include "core/registro.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Supporto {

class ProgettoGuardato : public ::testing::Test {
protected:
  CartellaTemporanea casa;
  Repo repo;
  std::map<std::string, std::string> env = ambienteDrumoConAutore(casa.percorso());

  /// config.json watching the project with its guard on, and `extra`
  /// members after it.
  void guardia(const std::string& extra = "") {
    scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true)" + extra + "}}}");
  }
  Esito app(const std::string& argomenti, const std::string& dove = "") {
    return esegui(std::string(DRUMO_APP_BIN) + " " + argomenti, dove.empty() ? repo.radice() : dove, "", env);
  }
  Esito drumo(const std::string& argomenti, const std::string& dove, const std::string& ingresso = "") {
    return esegui(std::string(DRUMO_BIN) + " " + argomenti, dove, ingresso, env);
  }
  /// The project's registry entry; the registry must be there.
  ProgettoRegistro voce() {
    auto r = leggiRegistro(casa / "registro.json");
    EXPECT_TRUE(r);
    if (!r || !r->progetti.count(repo.radice())) return {};
    return r->progetti.at(repo.radice());
  }
  static const Sessione* sessione(const ProgettoRegistro& p, const std::string& ramo) {
    for (const auto& s : p.sessioni)
      if (s.ramo == ramo) return &s;
    return nullptr;
  }
  /// "sì\n" when `commit` (a branch or a commit) is in the collection.
  std::string inRaccolta(const std::string& commit) {
    return esegui("git merge-base --is-ancestor " + commit + " drumo/raccolta && echo sì", repo.radice(), "", env).out;
  }
  /// One commit of `file` in the agent's worktree, declared ready with
  /// `nota` (shell words), then one pass of the application.
  void dichiaraEPassa(const std::string& cartella, const std::string& file, const std::string& contenuto,
                      const std::string& nota) {
    repo.commit(file, contenuto, cartella);
    ASSERT_EQ(drumo("pronto " + nota, cartella).stato, 0);
    ASSERT_EQ(app("una-volta").stato, 0);
  }
};

}  // namespace Supporto
