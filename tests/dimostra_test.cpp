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

// The guard's decisions read as words, not as the JSON the agent gets.
TEST_F(Dimostra, LaGuardiaParlaInParole) {
  EXPECT_EQ(esito.out.find("hookSpecificOutput"), std::string::npos) << esito.out;
  for (const char* riga :
       {"   drumo hook: permesso, con un avviso: il file src/cassa.c è già stato modificato dal ramo agente-2",
        "   drumo hook: negato: Docs/guida.md è prenotato dal ramo agente-2.\n",
        "   drumo hook: negato: make si lancia uno alla volta.\n", "   drumo hook: negato: niente push.\n"})
    EXPECT_NE(esito.out.find(riga), std::string::npos) << riga << "\n" << esito.out;
}

// The panel is started for the demonstration and answers; its token stays
// out of an output that is not a terminal.
TEST_F(Dimostra, MostraIlPannello) {
  const auto passo = esito.out.find(
      ". Il pannello (DrumoApp corri lo serve, DrumoApp apri lo apre nel browser)\n"
      "   pannello: ha risposto su http://127.0.0.1:");
  EXPECT_NE(passo, std::string::npos) << esito.out;
  EXPECT_EQ(esito.out.find("?t="), std::string::npos) << esito.out;
}

// The ending says each thing once: the merge, the notification as the
// desktop shows it (title, then body), the journal without the notification
// again, and one closing line.
TEST_F(Dimostra, FinisceSenzaRipetersi) {
  EXPECT_NE(esito.out.find("   DrumoApp: Drumo: agente-2 è nella raccolta di negozio.\n"
                           "   notifica: La raccolta è pronta\n"
                           "             negozio: la raccolta ha 1 ramo pronto per il tronco\n"),
            std::string::npos)
      << esito.out;
  EXPECT_EQ(esito.out.find("La raccolta è pronta: "), std::string::npos) << esito.out;
  const auto diario = esito.out.find(". Il diario di DrumoApp (DrumoApp diario)\n   DrumoApp diario: ");
  ASSERT_NE(diario, std::string::npos) << esito.out;
  const std::string passo = esito.out.substr(diario, esito.out.find("\n\nFatto", diario) - diario);
  for (const char* evento :
       {"  agente-2 si dichiara pronto (", "  verifica dopo agente-2: test -s src/cassa.c, riuscita",
        "  agente-2 entra nella raccolta ("})
    EXPECT_NE(passo.find(evento), std::string::npos) << evento << "\n" << passo;
  EXPECT_NE(esito.out.find("\n\nFatto: agente-2 è unito e verificato in drumo/raccolta; "), std::string::npos)
      << esito.out;
}

}  // namespace
