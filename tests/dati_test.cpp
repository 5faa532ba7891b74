// Data files that are not regular files: a FIFO (or a folder) where a data
// file should be reads as a missing file, so no program of Drumo waits on it.
#include "core/json.h"
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

TEST(DatiNonRegolari, NessunProgrammaAspettaUnaFifo) {
  Supporto::Repo repo;
  const std::string agente = repo.worktree("agente-1");
  const std::string inizio = JsonTesto::compatto(Json{{"hook_event_name", "SessionStart"}, {"cwd", agente}, {"session_id", "s1"}});
  struct Caso {
    const char* nome;
    std::string file;     // the data file replaced by a FIFO
    std::string comando;  // run in the agent's worktree
    std::string ingresso;
    int stato;
  };
  const std::string drumo = Supporto::citato(DRUMO_BIN);
  const std::vector<Caso> casi = {
      // The registry is read by the agent's hook before every tool call.
      {"registro e hook", "registro.json", drumo + " hook", inizio, 0},
      // ...and by every git hook; a FIFO read as missing lets git go on.
      {"registro e pre-commit", "registro.json", drumo + " githook pre-commit", "", 0},
      {"registro e pre-push", "registro.json", drumo + " githook pre-push origin x", "", 0},
      // The session's reminders are read and rewritten at its start.
      {"promemoria e hook", "promemoria.json", drumo + " hook", inizio, 0},
      // A reservation reads the reservations first; a FIFO is no file it may
      // replace, so it says so and reserves nothing.
      {"prenotazioni e prenota", "prenotazioni.json", drumo + " prenota a.txt", "", 1},
      // The application reads the settings and the ready store on each pass.
      {"config e DrumoApp", "config.json", Supporto::citato(DRUMO_APP_BIN) + " una-volta", "", 0},
      {"pronti e DrumoApp", "pronti.json", Supporto::citato(DRUMO_APP_BIN) + " una-volta", "", 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Supporto::CartellaTemporanea casa;
    if (c.file != "registro.json") {
      ProgettoRegistro p{"progetto", "main", true, {}, {}, {}, {}};
      const Registro registro{Sistema::adesso(), {{repo.radice(), p}}};
      Supporto::scrivi(casa / "registro.json", JsonTesto::compatto(codifica(registro)));
    }
    if (c.file != "config.json")
      Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
    ASSERT_EQ(mkfifo((casa / c.file).c_str(), 0644), 0);
    auto ambiente = Supporto::ambienteDrumo(casa.percorso());
    ambiente["DRUMO_IO"] = "0";
    // The time limit only turns a hang into a failure: 124 is timeout's own status.
    const auto esito = Supporto::esegui("timeout 10 " + c.comando, agente, c.ingresso, ambiente);
    EXPECT_EQ(esito.stato, c.stato) << esito.out << esito.err;
  }
}

}  // namespace
