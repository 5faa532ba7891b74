// One merging DrumoApp per data folder, end to end: the real DrumoApp in the
// background, a second one started beside it, and one killed outright.
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

using Supporto::citato;

class Istanza : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa, altrove;
  Supporto::Repo repo;
  std::string app = citato(DRUMO_APP_BIN);
  std::string lock = citato(casa / "drumoapp.lock");

  // Starts `DrumoApp corri` in the background as $p and waits until it
  // holds the data folder (its pid is in the lock file).
  std::string avvia() const {
    return app + " corri --ogni 0.2 --senza-pannello >/dev/null 2>&1 & p=$!; i=0; while [ ! -s " + lock +
           " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; ";
  }
  Supporto::Esito esegui(const std::string& riga) {
    return Supporto::esegui(riga, repo.radice(), "", Supporto::ambienteDrumoConAutore(casa.percorso()));
  }
};

// While one runs, every command that merges is refused at once, with one line
// naming the other; the commands that only change settings go on, and
// another data folder is another DrumoApp's business.
TEST_F(Istanza, UnaSecondaVieneRifiutata) {
  // `timeout` only keeps a refusal that waits from hanging the test.
  auto e = esegui(avvia() + "echo p=$p; for c in corri '' una-volta; do timeout 60 " + app +
                  " $c; echo \"$c=$?\"; done; " + app + " guarda >/dev/null; echo guarda=$?; DRUMO_HOME=" +
                  citato(altrove.percorso()) + " timeout 60 " + app +
                  " una-volta; echo altrove=$?; kill -TERM $p; wait $p; echo primo=$?");
  const std::string p = e.out.substr(2, e.out.find('\n') - 2);
  EXPECT_EQ(e.out, "p=" + p + "\ncorri=3\n=3\nuna-volta=3\nguarda=0\naltrove=0\nprimo=0\n") << e.err;
  const std::string rifiuto = "DrumoApp: un altro DrumoApp (pid " + p + ") è già in funzione per i dati in " +
                              casa.percorso() + ": fermalo prima (systemctl --user stop drumo, se è il servizio).\n";
  EXPECT_EQ(e.err, rifiuto + rifiuto + rifiuto);
}

// The kernel lets go of a killed DrumoApp's lock: nothing stale to clear.
TEST_F(Istanza, UnaUccisaNonBloccaLaProssima) {
  auto e = esegui(avvia() + "kill -KILL $p; wait $p; echo ucciso=$?; timeout 60 " + app +
                  " una-volta >/dev/null; echo dopo=$?");
  EXPECT_EQ(e.out, "ucciso=137\ndopo=0\n") << e.err;
}

}  // namespace
