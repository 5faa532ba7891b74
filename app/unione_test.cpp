// The merge run in the interleavings that real git and real time cannot be
// made to show on demand: a branch that goes while it merges or is verified,
// a verification that never ends, a wall clock stepped while candidates are
// verified. Real git in a temporary repository, with a world of the test's
// own in between (tests/supporto/mondo_finto.h).
#include "app/applicazione.h"

#include "app/diario.h"
#include "app/unione.h"
#include "app/stato.h"
#include "core/dove.h"
#include "core/nomi.h"
#include "core/pronti.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/mondo_finto.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

using Supporto::MondoFinto;

namespace {

// One project with a branch w1 that has a commit of its own, its rules on
// the trunk, its own data folder, and a DrumoApp whose world is the test's.
struct Banco {
  Supporto::CartellaTemporanea casa;
  Supporto::Repo repo;
  MondoFinto mondo;
  std::ostringstream out, err;
  std::string w1;
  std::optional<Applicazione> app;

  // `verifica` "" for none.
  Banco(const std::string& verifica, int parallelo) {
    setenv("DRUMO_HOME", casa.percorso().c_str(), 1);
    Dove::impostaBase(casa.percorso());
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
    std::string regole = "parallelo = " + std::to_string(parallelo) + "\n";
    if (!verifica.empty()) regole += "verifica = '" + verifica + "'\n";
    Supporto::scrivi(repo.radice() + "/drumo.toml", regole);
    repo.git("add drumo.toml");
    repo.git("commit -qm regole");
    w1 = repo.worktree("w1");
    repo.commit("uno.txt", "uno\n", w1);
    OpzioniApplicazione o;
    o.unioniInDisparte = false;  // the merges run within the pass
    o.desktop = false;
    app.emplace(o, out, err, mondo);
  }
  ~Banco() { unsetenv("DRUMO_HOME"); }

  // A ref's commit, "" when there is none.
  std::string punta(const std::string& ref) {
    auto r = Supporto::esegui("git rev-parse --verify --quiet " + ref, repo.radice());
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.stato == 0 ? r.out : "";
  }
  std::string raccolta() { return punta("refs/heads/" + Nomi::ramoRaccolta); }
  void dichiara() {
    ASSERT_TRUE(Pronti::dichiara(repo.radice(), "w1", "pronto", Sistema::adesso(), punta("refs/heads/w1")));
  }
};

// A branch that goes between the queue's list and the collection's move:
// its ref deleted as git merges it or while its verification runs, or its
// declaration withdrawn meanwhile. The merge of its declared commit worked
// all the same and the collection moved to it: a branch nobody wanted any
// more came in. Now the merge is undone, the collection stays where it was,
// nothing is recorded of the branch, and a deleted one is said once.
TEST(Unioni, UnRamoCheSeNeVaDuranteLUnioneNonEntra) {
  struct Caso {
    const char* nome;
    const char* verifica;
    int parallelo;
    bool cancellato;    // its ref goes (else its declaration is withdrawn)
    bool mentreUnisce;  // as git merges it (else during its verification)
  };
  const std::vector<Caso> casi = {
      {"cancellato mentre git lo unisce", "", 1, true, true},
      {"cancellato durante la verifica", "echo verifica-di-prova", 1, true, false},
      {"ritirato durante la verifica", "echo verifica-di-prova", 1, false, false},
      {"cancellato durante la verifica del suo candidato", "echo verifica-di-prova", 2, true, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Banco b(c.verifica, c.parallelo);
    // The collection is made from the trunk by the run.
    const std::string prima = b.punta("refs/heads/main");
    auto vaVia = [&] {
      if (c.cancellato)
        b.repo.git("update-ref -d refs/heads/w1");
      else
        EXPECT_TRUE(Pronti::annulla(b.repo.radice(), "w1"));
    };
    bool fatto = false;  // the rule acts once
    if (c.mentreUnisce) {
      b.mondo.quando({"merge", "--no-ff"}, [&](const MondoFinto::Chiamata&) -> std::optional<Git::Esito> {
        if (!fatto) vaVia();
        fatto = true;
        return std::nullopt;
      });
    } else {
      b.mondo.sospendiFigli("verifica-di-prova");
    }
    b.dichiara();
    std::thread passo([&] { b.app->passo(); });
    if (!c.mentreUnisce) {
      EXPECT_TRUE(b.mondo.aspettaFigli(1));
      vaVia();
      b.mondo.finisci(0);  // and the verification passes
    }
    passo.join();
    EXPECT_EQ(b.raccolta(), prima);
    EXPECT_FALSE(StatoApp::leggi(b.repo.radice()).falliti.contains("w1"));
    EXPECT_EQ(b.err.str().find("il ramo w1 non esiste più") != std::string::npos, c.cancellato) << b.err.str();
    EXPECT_EQ(b.out.str().find("w1 è nella raccolta"), std::string::npos) << b.out.str();
  }
}

// A verification that never ends, one at a time or as a candidate: its
// limit (600 seconds by default, on the monotonic clock) stops it; it
// counts as failed with the reason in its output; the collection is where it
// was, and the branch is neither lost nor taken out of the queue by hand:
// its ref and its declaration are there, to be fixed and declared again.
TEST(Unioni, UnaVerificaSenzaFineSiFermaAlSuoLimite) {
  for (int parallelo : {1, 2}) {
    SCOPED_TRACE(parallelo);
    Banco b("echo verifica-di-prova", parallelo);
    const std::string prima = b.punta("refs/heads/main");
    const std::string testa = b.punta("refs/heads/w1");
    b.mondo.sospendiFigli("verifica-di-prova");
    b.dichiara();
    std::thread passo([&] { b.app->passo(); });
    ASSERT_TRUE(b.mondo.aspettaFigli(1));
    b.mondo.avanza(601);
    passo.join();
    EXPECT_EQ(b.raccolta(), prima);
    EXPECT_EQ(b.punta("refs/heads/w1"), testa);
    EXPECT_TRUE(Pronti::testaDichiarata(Dove::leggiJSON(Dove::pronti()).value(b.repo.radice(), Json()), "w1"));
    const StatoProgetto stato = StatoApp::leggi(b.repo.radice());
    ASSERT_TRUE(stato.falliti.contains("w1"));
    ASSERT_TRUE(stato.verifica);
    EXPECT_EQ(stato.verifica->esito, "fallita");
    EXPECT_NE(stato.verifica->uscita.find("(fermata dopo 600 secondi)"), std::string::npos) << stato.verifica->uscita;
    EXPECT_NE(b.out.str().find("w1 non supera la verifica"), std::string::npos) << b.out.str();
    // The collection worktree is clean at the collection's tip.
    const std::string cartella = Unione::cartellaRaccolta(b.repo.radice());
    EXPECT_EQ(Supporto::esegui("git status --porcelain", cartella).out, "");
    EXPECT_EQ(Supporto::esegui("git rev-parse HEAD", cartella).out, prima + "\n");
  }
}


// While candidates are verified the run looks at the trunk every two
// seconds, on the monotonic clock: the wall clock stepped forward an hour
// does not make it look on every turn, stepped back an hour it does not stop
// looking for an hour; a trunk that moved comes in before the queue.
TEST(Unioni, UnOrologioSpostatoNonFermaNeAffrettaLoSguardoAlTronco) {
  Banco b("echo verifica-di-prova", 2);
  b.mondo.sospendiFigli("verifica-di-prova");
  b.dichiara();
  std::thread passo([&] { b.app->passo(); });
  ASSERT_TRUE(b.mondo.aspettaFigli(1));
  const std::vector<std::string> sguardo = {"for-each-ref", "--format=%(objectname) %(refname:short)"};
  const size_t visti = b.mondo.quante(sguardo);
  b.mondo.sposta(3600);
  // The run turns five times a second: a second is turns enough.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(b.mondo.quante(sguardo), visti);

  b.mondo.sposta(-7200);
  b.repo.commit("tronco.txt", "tronco\n");
  const std::string tronco = b.punta("refs/heads/main");
  b.mondo.avanza(2);
  // The candidate is stopped and the trunk's own verification starts.
  EXPECT_TRUE(b.mondo.aspettaFigli(2));
  EXPECT_GT(b.mondo.quante(sguardo), visti);
  b.mondo.finisci(0);
  passo.join();
  const std::string raccolta = b.raccolta();
  for (const std::string& commit : {tronco, b.punta("refs/heads/w1")})
    EXPECT_EQ(Supporto::esegui("git merge-base --is-ancestor " + commit + " " + raccolta, b.repo.radice()).stato, 0);
  EXPECT_NE(Supporto::leggi(Diario::file(b.repo.radice())).find("main è andato avanti"), std::string::npos);
}

}  // namespace
