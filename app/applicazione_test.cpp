#include "app/applicazione.h"

#include "cli/prenotazioni.h"
#include "core/dove.h"
#include "core/pronti.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/mondo_finto.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

using Supporto::Repo;

namespace {

// Passes of the application in this process, every git it starts traced to
// a file of the test's own: each `trace: built-in: git` line is one process.
class Passi : public ::testing::Test {
protected:
  Supporto::CartellaTemporanea casa;
  Repo repo;
  std::string traccia = casa / "traccia";
  std::ostringstream out, err;

  void SetUp() override {
    setenv("DRUMO_HOME", casa.percorso().c_str(), 1);
    Dove::impostaBase(casa.percorso());
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_TRACE", traccia.c_str(), 1);
    Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
  }
  void TearDown() override {
    unsetenv("GIT_TRACE");
    unsetenv("DRUMO_HOME");
  }
  static OpzioniApplicazione opzioni() {
    OpzioniApplicazione o;
    o.unioniInDisparte = false;
    o.desktop = false;
    return o;
  }
  /// One pass; the git processes it started, the predictions of
  /// conflicts (merge-tree) left out.
  size_t passo(Applicazione& app) {
    std::filesystem::remove(traccia);
    app.passo();
    const std::string testo = Supporto::leggi(traccia);
    auto conta = [&](const std::string& cosa) {
      size_t n = 0;
      for (size_t i = testo.find(cosa); i != std::string::npos; i = testo.find(cosa, i + 1)) ++n;
      return n;
    };
    return conta("trace: built-in: git ") - conta("trace: built-in: git merge-tree ");
  }
  ProgettoRegistro voce() {
    auto r = leggiRegistro(Dove::registro());
    if (!r || !r->progetti.count(repo.radice())) return {};
    return r->progetti.at(repo.radice());
  }
  static const Sessione* sessione(const ProgettoRegistro& p, const std::string& ramo) {
    for (const auto& s : p.sessioni)
      if (s.ramo == ramo) return &s;
    return nullptr;
  }
  static bool ha(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

}  // namespace

// An idle pass asks git nothing; each kind of change is in the registry after
// the very next pass, with git asked only about what changed; and the pass
// after that is idle again (nothing the pass did itself wakes the watch).
TEST_F(Passi, InOzioNienteGitEOgniCambioAlPassoDopo) {
  const std::string uno = repo.worktree("uno");
  const std::string due = repo.worktree("due");
  const std::string tre = repo.worktree("tre");
  repo.commit("a.txt", "a\n", uno);
  repo.commit("b.txt", "b\n", due);
  Applicazione app(opzioni(), out, err);
  EXPECT_GT(passo(app), 0u);
  EXPECT_EQ(passo(app), 0u);

  constexpr size_t senzaLimite = SIZE_MAX;
  struct Caso {
    const char* nome;
    std::function<void()> fai;
    std::function<bool(const ProgettoRegistro&)> visto;
    size_t massimo;  // git processes of the pass at most
  };
  const std::vector<Caso> casi = {
      {"una modifica", [&] { Supporto::scrivi(uno + "/nuovo.txt", "n\n"); },
       [&](const ProgettoRegistro& p) { return sessione(p, "uno") && ha(sessione(p, "uno")->sporchi, "nuovo.txt"); },
       1},
      {"un commit",
       [&] {
         repo.git("add nuovo.txt", uno);
         repo.git("commit -qm nuovo", uno);
       },
       [&](const ProgettoRegistro& p) {
         const Sessione* s = sessione(p, "uno");
         return s && ha(s->file, "nuovo.txt") && s->sporchi.empty() && s->testa + "\n" == repo.git("rev-parse HEAD", uno);
       },
       5},
      {"un ramo spostato", [&] { repo.git("update-ref refs/heads/tre refs/heads/uno"); },
       [&](const ProgettoRegistro& p) { return sessione(p, "tre") && ha(sessione(p, "tre")->file, "nuovo.txt"); }, 5},
      {"un ramo cambiato nel worktree", [&] { repo.git("checkout -q -b cinque", due); },
       [&](const ProgettoRegistro& p) { return sessione(p, "cinque") && !sessione(p, "due"); }, 5},
      {"un worktree nuovo", [&] { repo.worktree("quattro"); },
       [&](const ProgettoRegistro& p) { return sessione(p, "quattro") != nullptr; }, senzaLimite},
      {"un worktree tolto", [&] { repo.git("worktree remove --force " + Supporto::citato(tre)); },
       [&](const ProgettoRegistro& p) { return !sessione(p, "tre"); }, senzaLimite},
      {"una prenotazione", [&] { Prenotazioni::prenota(repo.radice(), "uno", {"a.txt"}, Sistema::adesso()); },
       [&](const ProgettoRegistro& p) { return p.prenotazioni.size() == 1; }, 0},
      {"una dichiarazione", [&] { Pronti::dichiara(repo.radice(), "uno", "fatto", Sistema::adesso()); },
       [&](const ProgettoRegistro& p) { return ha(p.raccolta, "uno"); }, senzaLimite},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.fai();
    const size_t git = passo(app);
    EXPECT_TRUE(c.visto(voce()));
    if (c.massimo != senzaLimite) {
      EXPECT_LE(git, c.massimo) << Supporto::leggi(traccia);
    }
    EXPECT_EQ(passo(app), 0u);
  }
  EXPECT_EQ(err.str(), "");
}

// A worktree too large to watch is compared by its listing on every pass:
// its edits still reach the registry by the next pass.
TEST_F(Passi, UnWorktreeCheNonSiGuardaSiInterroga) {
  const std::string uno = repo.worktree("uno");
  Supporto::scrivi(uno + "/a/b/c.txt", "c\n");
  OpzioniApplicazione o = opzioni();
  o.cartellePerWorktree = 2;
  o.quotaConfronti = std::numeric_limits<double>::infinity();
  Applicazione app(o, out, err);
  passo(app);
  // Its status once more, for what changed while its watches were taken.
  EXPECT_LE(passo(app), 2u);
  Supporto::scrivi(uno + "/a/b/d.txt", "d\n");
  passo(app);
  const ProgettoRegistro p = voce();
  ASSERT_NE(sessione(p, "uno"), nullptr) << Supporto::leggi(Dove::registro()) << err.str();
  ASSERT_NE(sessione(p, "uno"), nullptr);
  EXPECT_TRUE(ha(sessione(p, "uno")->sporchi, "a/"));
}

// A watcher past its limit: the folders a build makes after the first look,
// one pass apart, count against the worktree's limit; at the limit the
// worktree is compared by its listing, DrumoApp says so once, an idle pass
// still asks git nothing, and the worktree's changes still reach the registry.
TEST_F(Passi, UnaVegliaOltreIlLimite) {
  const std::string uno = repo.worktree("uno");
  OpzioniApplicazione o = opzioni();
  o.cartellePerWorktree = 3;
  // Its listing compared on every pass, however long the last one took.
  o.quotaConfronti = std::numeric_limits<double>::infinity();
  Applicazione app(o, out, err);
  passo(app);
  for (const char* cartella : {"/build", "/build/obj", "/build/obj/x", "/build/obj/y", "/dist"}) {
    SCOPED_TRACE(cartella);
    mkdir((uno + cartella).c_str(), 0755);
    passo(app);
  }
  const std::string riga = "DrumoApp: troppe cartelle da osservare in " + uno +
                           " (più di 3): per questo worktree confronto gli elenchi delle cartelle; i suoi commit si "
                           "vedono subito, le altre modifiche un po' più tardi.\n";
  EXPECT_EQ(err.str(), riga);
  EXPECT_EQ(passo(app), 0u) << Supporto::leggi(traccia);
  Supporto::scrivi(uno + "/build/obj/y/z.o", "z\n");
  EXPECT_GE(passo(app), 1u);
  const ProgettoRegistro p = voce();
  const Sessione* s = sessione(p, "uno");
  ASSERT_NE(s, nullptr) << Supporto::leggi(Dove::registro());
  EXPECT_TRUE(ha(s->sporchi, "build/")) << Supporto::leggi(Dove::registro());
  EXPECT_EQ(passo(app), 0u) << Supporto::leggi(traccia);
  mkdir((uno + "/dist/altro").c_str(), 0755);
  passo(app);
  EXPECT_EQ(err.str(), riga);
}

// A ready store whose entry for a branch is no object (written by hand, cut
// short) is a damaged file like any other: the pass goes on and the registry
// is written, with the other declarations in it.
TEST_F(Passi, UnaDichiarazioneRottaNonFermaIlPasso) {
  const std::string uno = repo.worktree("uno");
  repo.commit("a.txt", "a\n", uno);
  Supporto::scrivi(casa / "pronti.json", R"({")" + repo.radice() + R"(": {"rotta": 5, "uno": {"nota": "fatto", "quando": )" +
                                             std::to_string(Sistema::adesso()) + "}}}");
  Applicazione app(opzioni(), out, err);
  EXPECT_NO_THROW(app.passo());
  EXPECT_TRUE(ha(voce().raccolta, "uno")) << err.str();
}

namespace {

// A stream whose writes throw, as an allocation that fails or a full log
// would make any line throw.
struct Guasto : std::streambuf {
  bool acceso = true;
  int_type overflow(int_type c) override {
    if (acceso) throw std::runtime_error("il terminale non scrive");
    return c;
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    if (acceso) throw std::runtime_error("il terminale non scrive");
    return n;
  }
};

}  // namespace

// No thread body or pass had a barrier: what the merge thread threw (its
// announcement here) ended DrumoApp. Now it is said once and the passes go on.
TEST_F(Passi, UnFiloCheLanciaNonFermaDrumoApp) {
  const std::string uno = repo.worktree("uno");
  repo.commit("a.txt", "a\n", uno);
  Pronti::dichiara(repo.radice(), "uno", "fatto", Sistema::adesso());
  Guasto guasto;
  std::ostream fuori(&guasto);
  fuori.exceptions(std::ios::badbit);
  OpzioniApplicazione o = opzioni();
  o.unioniInDisparte = true;
  Applicazione app(o, fuori, err);
  app.passo();
  app.aspetta();
  EXPECT_NE(err.str().find("DrumoApp: il giro di unioni di " + repo.radice() + " si è fermato (il terminale non scrive)"),
            std::string::npos)
      << err.str();
  // What the merge did before the throw stands, and the next passes run.
  EXPECT_EQ(repo.git("merge-base --is-ancestor uno drumo/raccolta && echo si"), "si\n");
  guasto.acceso = false;
  app.passo();
  EXPECT_TRUE(ha(voce().raccolta, "uno")) << err.str();
}

// A question git did not answer in time was taken for an empty answer: a
// slow `git status` emptied the worktree's dirty files, a slow listing of
// the worktrees dropped the project as "no longer a Git project", a slow
// diff left the branch with no files; and the watch, which had nothing new
// to say, kept that until the next change. Now the pass keeps the entry it
// had, says so once, and the next pass asks everything again.
TEST_F(Passi, UnGitCheNonRispondeInTempoNonSvuotaIlRegistro) {
  const std::string uno = repo.worktree("uno");
  repo.commit("a.txt", "a\n", uno);
  Supporto::scrivi(uno + "/sporco.txt", "s\n");
  Supporto::MondoFinto mondo;
  bool lento = false;
  auto tardi = [&](const Supporto::MondoFinto::Chiamata&) -> std::optional<Git::Esito> {
    if (lento) return Git::Esito{false, "", true};
    return std::nullopt;
  };
  Applicazione app(opzioni(), out, err, mondo);
  passo(app);
  struct Caso {
    const char* nome;
    std::vector<std::string> domanda;  // the question git does not answer in time
    std::function<void()> fai;         // the change that makes the pass ask it
    std::function<bool(const ProgettoRegistro&)> visto;
  };
  const std::vector<Caso> casi = {
      {"i file sporchi", {"status"}, [&] { Supporto::scrivi(uno + "/nuovo.txt", "n\n"); },
       [&](const ProgettoRegistro& p) {
         return sessione(p, "uno") && ha(sessione(p, "uno")->sporchi, "nuovo.txt") &&
                ha(sessione(p, "uno")->sporchi, "sporco.txt");
       }},
      {"i file di un ramo", {"diff", "--name-only", "-z"}, [&] { repo.commit("b.txt", "b\n", uno); },
       [&](const ProgettoRegistro& p) { return sessione(p, "uno") && ha(sessione(p, "uno")->file, "b.txt"); }},
      {"le punte dei rami", {"for-each-ref", "--format=%(objectname) %(refname:short)"},
       [&] { repo.commit("c.txt", "c\n", uno); },
       [&](const ProgettoRegistro& p) { return sessione(p, "uno") && ha(sessione(p, "uno")->file, "c.txt"); }},
      {"l'elenco dei worktree", {"worktree", "list"}, [&] { repo.worktree("due"); },
       [&](const ProgettoRegistro& p) { return sessione(p, "due") != nullptr; }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    mondo.quando(c.domanda, tardi);
    const ProgettoRegistro prima = voce();
    ASSERT_FALSE(prima.sessioni.empty());
    c.fai();
    lento = true;
    err.str("");
    passo(app);
    lento = false;
    EXPECT_EQ(voce(), prima);
    EXPECT_EQ(err.str(), "DrumoApp: git non risponde in tempo in " + repo.radice() +
                             ": tengo quello che sapevo e riprovo al prossimo passo.\n");
    passo(app);
    EXPECT_TRUE(c.visto(voce())) << Supporto::leggi(Dove::registro());
  }
}
