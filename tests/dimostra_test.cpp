// DrumoApp dimostra end to end, read as a person reads it.
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::string prefisso = "Drumo, dimostrazione in ";

// One run of the demonstration, its throwaway project removed afterwards.
Supporto::Esito dimostrazione() {
  Supporto::CartellaTemporanea casa;
  auto esito = Supporto::eseguiProgramma({DRUMO_APP_BIN, "dimostra"}, casa.percorso(), "",
                                         Supporto::ambienteDrumo(casa.percorso()));
  if (esito.out.rfind(prefisso, 0) == 0) {
    const std::string cartella = esito.out.substr(prefisso.size(), esito.out.find(" (dati in ") - prefisso.size());
    if (cartella.rfind("/tmp/drumo-dimostra-", 0) == 0) std::filesystem::remove_all(cartella);
  }
  return esito;
}

// Each test reads one whole run, which must have started and ended well.
class Dimostra : public ::testing::Test {
protected:
  void SetUp() override {
    esito = dimostrazione();
    ASSERT_EQ(esito.out.rfind(prefisso, 0), 0u) << esito.out;
    EXPECT_EQ(esito.stato, 0) << esito.err;
  }
  Supporto::Esito esito;
};

// The push that the guard refuses is shown as a refusal, not as a failure of
// the demonstration.
TEST_F(Dimostra, IlPushRifiutatoSiLeggeComeUnRifiuto) {
  const auto inizio = esito.out.find("   git push (dalla shell): Drumo: niente push");
  ASSERT_NE(inizio, std::string::npos) << esito.out;
  const std::string passo = esito.out.substr(inizio, esito.out.find("\n\n", inizio) - inizio);
  EXPECT_EQ(passo.substr(passo.rfind('\n') + 1), std::string(27, ' ') + "git ha rifiutato il push") << passo;
  EXPECT_EQ(esito.out.find("error: failed to push"), std::string::npos) << esito.out;
}

// The demonstration ends with the journal of what DrumoApp did.
TEST_F(Dimostra, FinisceColDiario) {
  const auto diario = esito.out.find(". Il diario di DrumoApp (DrumoApp diario)\n   DrumoApp diario: ");
  ASSERT_NE(diario, std::string::npos) << esito.out;
  const std::string passo = esito.out.substr(diario, esito.out.find("\n\nFatto.", diario) - diario);
  for (const char* evento : {"  agente-2 si dichiara pronto (", "  verifica dopo agente-2: test -s src/cassa.c, riuscita",
                             "  agente-2 entra nella raccolta (", "  avviso: La raccolta è pronta: negozio: "})
    EXPECT_NE(passo.find(evento), std::string::npos) << evento << "\n" << passo;
}

}  // namespace
