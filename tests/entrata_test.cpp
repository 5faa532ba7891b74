// The drumo program's entry: the usage line for unknown words, and the
// program naming its own real path whatever way it was started.
#include "core/json.h"
#include "core/registro.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace {

const std::string uso =
    "Uso: drumo pronto \"cosa hai fatto\"  |  drumo annulla  |  drumo fai \"comando uno alla volta\"  |  "
    "drumo prenota <file...>  |  drumo libera\n";

TEST(Entrata, ParolaSconosciutaStampaLUso) {
  Supporto::CartellaTemporanea casa;
  for (std::vector<std::string> argomenti : std::vector<std::vector<std::string>>{
           {DRUMO_BIN}, {DRUMO_BIN, "PRONTO"}, {DRUMO_BIN, "aiuto", "x"}, {DRUMO_BIN, ""}}) {
    SCOPED_TRACE(argomenti.size() > 1 ? argomenti[1] : "(niente)");
    auto esito = Supporto::eseguiProgramma(argomenti, ".", "", Supporto::ambienteDrumo(casa.percorso()));
    EXPECT_EQ(esito.stato, 0);
    EXPECT_EQ(esito.out, uso);
    EXPECT_EQ(esito.err, "");
  }
}

// The guidance texts tell the agent to run the program by its real path:
// through a link, a relative path or the search path (where argument 0 is
// the bare word "drumo"), the path in the text is the program's own.
TEST(Entrata, IlProgrammaSiNominaColSuoVeroPercorso) {
  Supporto::Repo repo;
  Supporto::CartellaTemporanea casa, collegamenti;
  ProgettoRegistro p{"progetto", "main", true, {}, {}, {}, {}};
  Supporto::scrivi(casa / "registro.json",
                   JsonTesto::compatto(codifica(Registro{Sistema::adesso(), {{repo.radice(), p}}})));
  std::filesystem::create_symlink(DRUMO_BIN, collegamenti / "drumo");
  const std::string inizio =
      JsonTesto::compatto(Json{{"hook_event_name", "SessionStart"}, {"cwd", repo.radice()}, {"session_id", "s1"}});
  const std::string vero = std::filesystem::canonical(DRUMO_BIN).string();
  struct Caso {
    const char* nome;
    std::string riga;  // run by /bin/sh in the folder of the links
  };
  const std::vector<Caso> casi = {
      {"dal suo percorso", Supporto::citato(DRUMO_BIN) + " hook"},
      {"da un collegamento", Supporto::citato(collegamenti / "drumo") + " hook"},
      {"da un percorso relativo", "./drumo hook"},
      {"dalla ricerca nel PATH", "PATH=" + Supporto::citato(collegamenti.percorso()) + " drumo hook"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto esito = Supporto::esegui(c.riga, collegamenti.percorso(), inizio, Supporto::ambienteDrumo(casa.percorso()));
    EXPECT_EQ(esito.stato, 0) << esito.err;
    EXPECT_NE(esito.out.find("lancia \\\"" + vero + "\\\" pronto"), std::string::npos) << esito.out;
  }
}

}  // namespace
