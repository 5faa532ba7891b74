// drumo pronto and drumo annulla through the real program, in real
// repositories with linked worktrees.
#include "core/json.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Supporto::CartellaTemporanea;
using Supporto::Repo;

const std::string nonProgetto = "Drumo: questa cartella non è un progetto Git.";
const std::string guardiaSpenta =
    "Drumo: la guardia non è accesa su questo progetto. Si accende da Drumo, nel pannello Rami.";
const std::string nonSalvate = "Drumo: hai modifiche non salvate. Fai commit dei tuoi file, per nome, poi rilancia.";

std::string inCoda(const std::string& ramo) {
  return "Drumo: " + ramo + " è in coda. Lo unisco io nella raccolta appena tocca a lui.";
}

// A data folder and a repository of their own, and the program run in them.
struct Banco {
  std::map<std::string, std::string> ambiente() const { return Supporto::ambienteDrumo(casa.percorso()); }
  Supporto::Esito drumo(const std::vector<std::string>& argomenti, const std::string& cartella) const {
    return Supporto::drumo(argomenti, cartella, casa.percorso());
  }
  void accendi(const Repo& r) const {
    Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + r.radice() + R"(": {"guardia": true}}})");
  }
  Json pronti() const {
    auto json = JsonTesto::analizza(Supporto::leggi(casa / "pronti.json"));
    return json ? *json : Json();
  }
  /// A linked worktree on a new branch with one commit of its own.
  std::string lavoroConCommit(const std::string& ramo) {
    std::string wt = repo.worktree(ramo);
    repo.commit(ramo + ".txt", "lavoro di " + ramo, wt);
    return wt;
  }

  CartellaTemporanea casa;
  CartellaTemporanea fuori;  // a folder outside any repository
  Repo repo;
};

class Pronto : public ::testing::Test, protected Banco {};

TEST(ProntoRifiuti, OgniRifiutoNelSuoOrdine) {
  struct Caso {
    const char* nome;
    std::function<std::string(Banco&)> prepara;  // gives the folder to run in
    std::vector<std::string> argomenti;
    std::string messaggio;
  };
  const std::vector<Caso> casi = {
      {"fuori da git, pronto", [](Banco& b) { return b.fuori.percorso(); }, {"pronto", "x"}, nonProgetto},
      {"fuori da git, annulla", [](Banco& b) { return b.fuori.percorso(); }, {"annulla"}, nonProgetto},
      // The guard is checked before the trunk: even the withdrawal, allowed on
      // the trunk, is refused.
      {"guardia spenta, pronto",
       [](Banco& p) { return p.repo.radice(); }, {"pronto", "x"}, guardiaSpenta},
      {"guardia spenta, annulla", [](Banco& p) { return p.repo.radice(); }, {"annulla"}, guardiaSpenta},
      {"sul tronco",
       [](Banco& p) {
         p.accendi(p.repo);
         p.repo.commit("altro.txt", "x");
         return p.repo.radice();
       },
       {"pronto", "x"}, "Drumo: sei sul tronco (main). Si dichiara pronto un ramo di lavoro."},
      // Uncommitted work is checked before the commit count.
      {"file modificato",
       [](Banco& p) {
         p.accendi(p.repo);
         std::string wt = p.repo.worktree("lavoro");
         Supporto::scrivi(wt + "/LEGGIMI.md", "cambiato");
         return wt;
       },
       {"pronto", "x"}, nonSalvate},
      {"file non tracciato",
       [](Banco& p) {
         p.accendi(p.repo);
         std::string wt = p.lavoroConCommit("lavoro");
         Supporto::scrivi(wt + "/nuovo.txt", "x");
         return wt;
       },
       {"pronto", "x"}, nonSalvate},
      {"nessun commit nuovo",
       [](Banco& p) {
         p.accendi(p.repo);
         return p.repo.worktree("lavoro");
       },
       {"pronto", "x"}, "Drumo: questo ramo non ha commit nuovi rispetto a main."},
      // Commits already all on the trunk are nothing new either.
      {"commit già nel tronco",
       [](Banco& p) {
         p.accendi(p.repo);
         std::string wt = p.lavoroConCommit("lavoro");
         p.repo.git("merge -q --ff-only lavoro");
         return wt;
       },
       {"pronto", "x"}, "Drumo: questo ramo non ha commit nuovi rispetto a main."},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Each case in a repository and data folder of its own.
    Banco b;
    auto e = b.drumo(c.argomenti, c.prepara(b));
    EXPECT_FALSE(Supporto::esiste(b.casa / "pronti.json"));  // a refusal changes nothing
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.out, c.messaggio + "\n");
  }
}

TEST_F(Pronto, MasterNelMessaggioDelTronco) {
  Repo vecchio("master");
  accendi(vecchio);
  vecchio.commit("altro.txt", "x");
  auto e = drumo({"pronto"}, vecchio.radice());
  EXPECT_EQ(e.stato, 1);
  EXPECT_EQ(e.out, "Drumo: sei sul tronco (master). Si dichiara pronto un ramo di lavoro.\n");
}

TEST_F(Pronto, TroncoSconosciutoLasciaPassare) {
  // Neither main nor master: the trunk is taken as "main", git cannot count
  // against it, and the declaration goes ahead even without new commits.
  Repo strano("sviluppo");
  accendi(strano);
  std::string wt = strano.worktree("lavoro");
  auto e = drumo({"pronto", "n"}, wt);
  EXPECT_EQ(e.stato, 0) << e.out;
  EXPECT_EQ(e.out, inCoda("lavoro") + "\n");
  EXPECT_EQ(pronti()[strano.radice()]["lavoro"]["nota"], "n");
}

TEST_F(Pronto, DaUnWorktreeCollegatoLaChiaveELaCartellaPrincipale) {
  accendi(repo);
  std::string wt = lavoroConCommit("agente-2");
  Supporto::scrivi(wt + "/sotto/.gitkeep", "");
  repo.git("add sotto/.gitkeep", wt);
  repo.git("commit -q -m sotto", wt);
  auto e = drumo({"pronto", "ho fatto la pagina"}, wt + "/sotto");
  EXPECT_EQ(e.stato, 0) << e.out;
  EXPECT_EQ(e.out, inCoda("agente-2") + "\n");
  Json store = pronti();
  ASSERT_TRUE(store.is_object());
  EXPECT_EQ(store.size(), 1u);
  const Json& d = store[repo.radice()]["agente-2"];
  EXPECT_EQ(d["nota"], "ho fatto la pagina");
  EXPECT_TRUE(d["quando"].is_number_float());
  EXPECT_GT(d["quando"].get<double>(), 1.6e9);
  // The head declared, so that a stop can tell a later commit from it.
  EXPECT_EQ(d["testa"].get<std::string>() + "\n", repo.git("rev-parse HEAD", wt));

  e = drumo({"annulla"}, wt);
  EXPECT_EQ(e.stato, 0);
  EXPECT_EQ(e.out, "Drumo: agente-2 non è più in coda.\n");
  EXPECT_EQ(pronti(), *JsonTesto::analizza(R"({")" + repo.radice() + R"(": {}})"));
}

TEST_F(Pronto, AnnullaSulTroncoENoteVuote) {
  accendi(repo);
  auto e = drumo({"annulla"}, repo.radice());
  EXPECT_EQ(e.stato, 0);
  EXPECT_EQ(e.out, "Drumo: main non è più in coda.\n");
  EXPECT_FALSE(Supporto::esiste(casa / "pronti.json"));  // nothing to withdraw from

  std::string wt = lavoroConCommit("lavoro");
  e = drumo({"pronto"}, wt);
  EXPECT_EQ(e.stato, 0);
  EXPECT_EQ(pronti()[repo.radice()]["lavoro"]["nota"], "");
}

TEST_F(Pronto, UnaSecondaDichiarazioneVaInFondo) {
  accendi(repo);
  std::string a = lavoroConCommit("a"), b = lavoroConCommit("b");
  ASSERT_EQ(drumo({"pronto", "prima"}, a).stato, 0);
  ASSERT_EQ(drumo({"pronto", "b"}, b).stato, 0);
  ASSERT_EQ(drumo({"pronto", "seconda"}, a).stato, 0);
  const Json p = pronti()[repo.radice()];
  EXPECT_EQ(p["a"]["nota"], "seconda");
  EXPECT_GT(p["a"]["quando"].get<double>(), p["b"]["quando"].get<double>());
}

TEST_F(Pronto, HeadStaccato) {
  accendi(repo);
  std::string wt = repo.radice() + "-staccato";
  repo.git("worktree add -q --detach " + Supporto::citato(wt));
  repo.commit("staccato.txt", "x", wt);
  auto e = drumo({"pronto", "n"}, wt);
  EXPECT_EQ(e.stato, 0) << e.out;
  EXPECT_EQ(e.out, inCoda("HEAD") + "\n");
  EXPECT_EQ(pronti()[repo.radice()]["HEAD"]["nota"], "n");
}

// Sixteen agents declaring at the same moment: every declaration must land.
TEST_F(Pronto, SediciInsieme) {
  accendi(repo);
  std::string riga;
  for (int i = 0; i < 16; ++i) {
    std::string wt = lavoroConCommit("agente-" + std::to_string(i));
    riga += "(cd " + Supporto::citato(wt) + " && " + Supporto::citato(DRUMO_BIN) + " pronto fatto >/dev/null) & ";
  }
  riga += "wait";
  auto e = Supporto::esegui(riga, ".", "", ambiente());
  EXPECT_EQ(e.stato, 0) << e.err;
  Json p = pronti()[repo.radice()];
  EXPECT_EQ(p.size(), 16u) << p.dump();
}

}  // namespace
