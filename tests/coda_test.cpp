// The merge queue end to end as a day of agents meets it: real git, the real
// drumo and DrumoApp, a data folder of the test's own.
#include "core/json.h"
#include "core/registro.h"
#include "tests/supporto/progetto_guardato.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace {

using Supporto::citato;

class Coda : public Supporto::ProgettoGuardato {
protected:
  // The entry as it is now, with no expectation on it: for waiting on.
  ProgettoRegistro voceOra() {
    auto r = leggiRegistro(casa / "registro.json");
    if (!r || !r->progetti.count(repo.radice())) return {};
    return r->progetti.at(repo.radice());
  }
  using ProgettoGuardato::dichiaraEPassa;
  // The file's content is its own name.
  void dichiaraEPassa(const std::string& cartella, const std::string& file, const std::string& nota) {
    dichiaraEPassa(cartella, file, file + "\n", nota);
  }
  // Waits up to a minute for `basta`.
  static bool aspetta(const std::function<bool()>& basta) {
    for (int i = 0; i < 1200; ++i) {
      if (basta()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // One line of git's output, without its newline.
  std::string riga(const std::string& argomenti, const std::string& cartella = "") {
    std::string r = repo.git(argomenti, cartella);
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
  }
  static size_t volte(const std::string& testo, const std::string& cosa) {
    size_t n = 0;
    for (size_t i = testo.find(cosa); i != std::string::npos; i = testo.find(cosa, i + 1)) ++n;
    return n;
  }
};

// The reflog keeps whole seconds: a commit made in the second of the
// declaration, after it, looked declared and was merged.
TEST_F(Coda, UnCommitNelSecondoDellaDichiarazioneRestaFuori) {
  guardia();
  const std::string w1 = repo.worktree("w1");
  repo.commit("sotto/uno.txt", "uno\n", w1);
  const std::string dichiarata = riga("rev-parse HEAD", w1);
  ASSERT_EQ(drumo("pronto uno", w1 + "/sotto").stato, 0);  // from a folder inside the worktree
  const Json pronti = Json::parse(Supporto::leggi(casa / "pronti.json"));
  const Json& d = pronti[repo.radice()]["w1"];
  EXPECT_EQ(d["testa"], dichiarata);
  const double quando = d["quando"].get<double>();

  // The next commit, in the same second as the declaration.
  Supporto::scrivi(w1 + "/due.txt", "due\n");
  auto e = env;
  e["GIT_COMMITTER_DATE"] = "@" + std::to_string(int64_t(std::floor(quando))) + " +0000";
  ASSERT_EQ(Supporto::esegui("git add due.txt && git commit -q -m due", w1, "", e).stato, 0);

  auto passo = app("una-volta");
  EXPECT_NE(passo.out.find("Drumo: w1 è nella raccolta di progetto."), std::string::npos) << passo.out;
  EXPECT_EQ(inRaccolta(dichiarata), "sì\n");
  EXPECT_EQ(inRaccolta("w1"), "");
  auto p = voce();
  ASSERT_NE(sessione(p, "w1"), nullptr);
  EXPECT_NE(sessione(p, "w1")->stato, StatoSessione::unito);

  // A declaration written without the commit still covers its reflog's head.
  Supporto::scrivi(casa / "pronti.json", R"({")" + repo.radice() + R"(": {"w1": {"nota": "due", "quando": )" +
                                             std::to_string(quando + 100) + "}}}");
  ASSERT_EQ(app("una-volta").stato, 0);
  EXPECT_EQ(inRaccolta("w1"), "sì\n");
}

// A fix on the trunk made while the queue is being merged reaches the
// collection before the next queued branch, not after the whole queue.
TEST_F(Coda, IlTroncoEntraPrimaDelProssimoRamo) {
  guardia();
  const std::string cancello = casa / "cancello", registro = casa / "visti";
  Supporto::scrivi(repo.radice() + "/drumo.toml",
                   "verifica = 'git rev-parse HEAD >> " + registro + "; while [ ! -e " + cancello +
                       " ]; do sleep 0.05; done'\n");
  repo.git("add drumo.toml");
  repo.git("commit -qm regole");
  std::vector<std::string> rami = {"a", "b", "c"};
  for (const auto& r : rami) {
    const std::string w = repo.worktree(r);
    repo.commit(r + ".txt", r + "\n", w);
    ASSERT_EQ(drumo("pronto " + r, w).stato, 0);
  }
  Supporto::Sfondo giro({DRUMO_APP_BIN, "una-volta"}, repo.radice(), env);
  ASSERT_TRUE(aspetta([&] { return !Supporto::leggi(registro).empty(); }));
  repo.commit("correzione.txt", "fix\n");
  const std::string correzione = riga("rev-parse HEAD");
  Supporto::scrivi(cancello, "");
  ASSERT_TRUE(aspetta([&] { return !giro.vivo(); }));

  // The collection's own line, oldest first: what each merge brought in.
  std::vector<std::string> portati;
  std::map<std::string, std::string> nomi = {{correzione, "main"}};
  for (const auto& r : rami) nomi[riga("rev-parse " + r)] = r;
  const std::string linea = repo.git("rev-list --first-parent --reverse --parents drumo/raccolta ^main~1");
  for (size_t i = 0, j; i < linea.size(); i = j + 1) {
    j = linea.find('\n', i);
    if (j == std::string::npos) j = linea.size();
    const std::string r = linea.substr(i, j - i);
    if (std::count(r.begin(), r.end(), ' ') == 2) portati.push_back(nomi[r.substr(r.rfind(' ') + 1)]);
  }
  EXPECT_EQ(portati, (std::vector<std::string>{"a", "main", "b", "c"}));
}

// A branch that took the collection in, and was merged into it after others
// were, is credited with its own files only.
TEST_F(Coda, IFileDiUnRamoSonoISuoiDopoAverUnitoLaRaccolta) {
  guardia();
  const std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2"), tre = repo.worktree("agente-3");
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(uno, "a.txt", "a"));
  repo.commit("b.txt", "b\n", due);
  auto unione = Supporto::esegui("git merge -q --no-edit drumo/raccolta", due, "", env);
  ASSERT_EQ(unione.stato, 0) << unione.out << unione.err;
  ASSERT_NO_FATAL_FAILURE(dichiaraEPassa(tre, "d.txt", "d"));
  ASSERT_EQ(drumo("pronto b", due).stato, 0);
  ASSERT_EQ(app("una-volta").stato, 0);
  ASSERT_EQ(inRaccolta("agente-2"), "sì\n");
  repo.commit("c.txt", "c\n", due);  // agente-2 works on
  ASSERT_EQ(app("una-volta").stato, 0);
  auto p = voce();
  ASSERT_NE(sessione(p, "agente-2"), nullptr);
  EXPECT_EQ(sessione(p, "agente-2")->file, (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_TRUE(p.sovrapposizioni.empty());
}

// An overlap that comes and goes is announced once in ten minutes; the
// journal keeps each time it came back.
TEST_F(Coda, UnaSovrapposizioneCheVaEViene) {
  guardia();
  const std::string uno = repo.worktree("agente-1"), due = repo.worktree("agente-2");
  Supporto::scrivi(uno + "/x.txt", "uno\n");
  std::string detto;
  for (int giro = 0; giro < 3; ++giro) {
    Supporto::scrivi(due + "/x.txt", "due\n");
    auto passo = app("una-volta");
    ASSERT_EQ(passo.stato, 0);
    detto += passo.out;
    ASSERT_EQ(voce().sovrapposizioni.size(), 1u);
    std::filesystem::remove(due + "/x.txt");
    ASSERT_EQ(app("una-volta").stato, 0);
    ASSERT_TRUE(voce().sovrapposizioni.empty());
  }
  EXPECT_EQ(volte(detto, "Due agenti sullo stesso file"), 1u) << detto;
  auto diario = app("diario");
  EXPECT_EQ(volte(diario.out, "Due agenti sullo stesso file"), 3u) << diario.out;
  EXPECT_EQ(volte(diario.out, "(già detto, taciuto)"), 2u) << diario.out;
}

}  // namespace

namespace {

// The queue verified side by side: DrumoApp corri with parallelo in
// drumo.toml and a verification that logs the tree it sees, then waits for
// the test to let it go (a tree that holds the trunk's fix goes at once) and
// fails on a tree that holds rotto.txt.
class Pila : public Coda {
protected:
  const std::string cancello = casa / "cancello";
  const std::string visti = casa / "visti";
  std::string inizio;  // the trunk's tip before the test
  std::unique_ptr<Supporto::Sfondo> corri;

  void SetUp() override {
    guardia();
    Supporto::scrivi(casa / "verifica.sh",
                     "t=$(git rev-parse 'HEAD^{tree}')\n"
                     "echo \"inizio $t $$\" >> " + citato(visti) + "\n"
                     "while [ ! -e " + citato(cancello) + " ] && [ ! -e correzione.txt ]; do sleep 0.05; done\n"
                     "if [ -e rotto.txt ]; then echo \"no $t\" >> " + citato(visti) + "; exit 1; fi\n"
                     "echo \"ok $t\" >> " + citato(visti) + "\n");
    Supporto::scrivi(repo.radice() + "/drumo.toml",
                     "verifica = 'sh " + casa / "verifica.sh" + "'\nparallelo = 3\n");
    repo.git("add drumo.toml");
    repo.git("commit -qm regole");
    inizio = riga("rev-parse main");
  }
  void TearDown() override {
    if (corri) {
      EXPECT_EQ(corri->ferma(SIGTERM), 0);
    }
  }
  void avvia() {
    corri = std::make_unique<Supporto::Sfondo>(
        std::vector<std::string>{DRUMO_APP_BIN, "corri", "--ogni", "0.2", "--senza-pannello"}, repo.radice(), env,
        casa / "uscita", casa / "uscita");
  }
  // A branch with one commit of its own file, declared.
  std::string dichiara(const std::string& ramo, const std::string& file = "") {
    const std::string w = repo.worktree(ramo);
    repo.commit(file.empty() ? ramo + ".txt" : file, ramo + "\n", w);
    EXPECT_EQ(drumo("pronto " + ramo, w).stato, 0);
    return w;
  }
  // The verification's log, line by line: "inizio TREE PID", "ok TREE", "no TREE".
  std::vector<std::vector<std::string>> log() {
    std::vector<std::vector<std::string>> righe;
    const std::string testo = Supporto::leggi(visti);
    for (size_t i = 0, j; i < testo.size(); i = j + 1) {
      j = testo.find('\n', i);
      if (j == std::string::npos) j = testo.size();
      std::vector<std::string> parole;
      std::string r = testo.substr(i, j - i);
      for (size_t a = 0, b; a < r.size(); a = b + 1) {
        b = r.find(' ', a);
        if (b == std::string::npos) b = r.size();
        parole.push_back(r.substr(a, b - a));
      }
      if (!parole.empty()) righe.push_back(parole);
    }
    return righe;
  }
  size_t iniziate() {
    size_t n = 0;
    for (const auto& r : log()) n += r[0] == "inizio";
    return n;
  }
  // What each first-parent commit of the collection brought in, oldest
  // first, by the name of its second parent; and every one of those commits
  // is a tree that a verification passed.
  std::vector<std::string> linea() {
    std::map<std::string, std::string> nomi;
    for (const auto& r : {"a", "b", "c", "d"}) {
      if (Supporto::esegui("git rev-parse -q --verify refs/heads/" + std::string(r), repo.radice(), "", env).stato == 0)
        nomi[riga(std::string("rev-parse ") + r)] = r;
    }
    nomi[riga("rev-parse main")] = "main";
    std::set<std::string> passati;
    for (const auto& r : log())
      if (r[0] == "ok") passati.insert(r[1]);
    std::vector<std::string> portati;
    const std::string testo = riga("rev-list --first-parent --reverse --parents drumo/raccolta ^" + inizio);
    for (size_t i = 0, j; i < testo.size(); i = j + 1) {
      j = testo.find('\n', i);
      if (j == std::string::npos) j = testo.size();
      const std::string r = testo.substr(i, j - i);
      const std::string commit = r.substr(0, r.find(' '));
      EXPECT_TRUE(passati.contains(riga("rev-parse " + commit + "^{tree}"))) << "not verified: " << commit;
      const std::string secondo = r.substr(r.rfind(' ') + 1);
      portati.push_back(nomi.contains(secondo) ? nomi[secondo] : secondo);
    }
    return portati;
  }
  bool inCollezione(const std::vector<std::string>& rami) {
    for (const auto& r : rami)
      if (inRaccolta(r) != "sì\n") return false;
    return true;
  }
  std::string uscita() { return Supporto::leggi(casa / "uscita"); }
};

TEST_F(Pila, TreRamiVerificatiInsiemeEntranoInOrdine) {
  for (const auto& r : {"a", "b", "c"}) dichiara(r);
  avvia();
  // All three run at once: none may end before the gate opens.
  ASSERT_TRUE(aspetta([&] { return iniziate() == 3; })) << uscita();
  // A person sees them running, with the branches each one holds.
  auto apri = app("apri");
  EXPECT_NE(apri.out.find("Verifica in corso da "), std::string::npos) << apri.out;
  EXPECT_NE(apri.out.find(": a, b, c"), std::string::npos) << apri.out;
  Supporto::scrivi(cancello, "");
  ASSERT_TRUE(aspetta([&] { return inCollezione({"a", "b", "c"}); })) << uscita();
  EXPECT_EQ(linea(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(iniziate(), 3u);  // each verified once
  // The merge commits say what they bring in.
  EXPECT_EQ(riga("log -1 --format=%s drumo/raccolta"), "drumo: c nella raccolta (" + riga("rev-parse --short=7 c") + ") — c");
  // The journal has each candidate started and passed, with what it held.
  auto diario = app("diario").out;
  EXPECT_NE(diario.find("candidato 1 (a): avviato"), std::string::npos) << diario;
  EXPECT_NE(diario.find("candidato 3 (a, b, c): riuscito"), std::string::npos) << diario;
  // Nothing left of the candidates' worktrees.
  ASSERT_TRUE(aspetta([&] { return repo.git("worktree list").find("candidati") == std::string::npos; }));
}

TEST_F(Pila, UnaVerificaFallitaInMezzoLasciaEntrareGliAltri) {
  Supporto::scrivi(cancello, "");
  dichiara("a");
  dichiara("b", "rotto.txt");
  dichiara("c");
  avvia();
  ASSERT_TRUE(aspetta([&] {
    const auto p = voceOra();
    const Sessione* s = sessione(p, "b");
    return inCollezione({"a", "c"}) && s && s->stato == StatoSessione::daSistemare;
  })) << uscita();
  EXPECT_EQ(linea(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(inRaccolta("b"), "");
  EXPECT_NE(uscita().find("Drumo: b non supera la verifica: l'unione è annullata."), std::string::npos) << uscita();
  // c was verified again, without b.
  EXPECT_GE(iniziate(), 4u);
  auto diario = app("diario").out;
  EXPECT_NE(diario.find("(c): ricostruito"), std::string::npos) << diario;
}

TEST_F(Pila, UnoScontroRestaFuoriEIlSeguenteSiCostruisceSulPrecedente) {
  Supporto::scrivi(cancello, "");
  dichiara("a", "LEGGIMI.md");
  dichiara("b", "LEGGIMI.md");
  dichiara("c");
  avvia();
  ASSERT_TRUE(aspetta([&] { return inCollezione({"a", "c"}); })) << uscita() << app("diario").out;
  EXPECT_EQ(linea(), (std::vector<std::string>{"a", "c"}));
  EXPECT_NE(uscita().find("Drumo: b si scontra con a: resta fuori dalla raccolta."), std::string::npos) << uscita();
  ASSERT_TRUE(aspetta([&] {
    const auto p = voceOra();
    const Sessione* s = sessione(p, "b");
    return s && s->stato == StatoSessione::daSistemare && s->scontro &&
           s->scontro->file == std::vector<std::string>{"LEGGIMI.md"};
  }));
}

TEST_F(Pila, RitiroENuovaDichiarazioneInVolo) {
  dichiara("a");
  const std::string b = dichiara("b");
  const std::string c = dichiara("c");
  avvia();
  ASSERT_TRUE(aspetta([&] { return iniziate() == 3; })) << uscita();
  // b withdrawn: c is built again without it.
  ASSERT_EQ(drumo("annulla", b).stato, 0);
  ASSERT_TRUE(aspetta([&] { return iniziate() == 4; })) << uscita();
  // c declared anew with a new head: it goes to the back, built again on a.
  repo.commit("c2.txt", "c2\n", c);
  ASSERT_EQ(drumo("pronto c", c).stato, 0);
  ASSERT_TRUE(aspetta([&] { return iniziate() == 5; })) << uscita();
  Supporto::scrivi(cancello, "");
  ASSERT_TRUE(aspetta([&] { return inCollezione({"a", "c"}); })) << uscita();
  EXPECT_EQ(linea(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(inRaccolta("b"), "");
  auto diario = app("diario").out;
  EXPECT_NE(diario.find("fermato, b non è più in coda così"), std::string::npos) << diario;
}

TEST_F(Pila, IlTroncoCheSiMuoveEntraPrima) {
  dichiara("a");
  dichiara("b");
  avvia();
  ASSERT_TRUE(aspetta([&] { return iniziate() == 2; })) << uscita();
  repo.commit("correzione.txt", "fix\n");
  // The trunk comes in first; the candidates are built again on it and,
  // holding the fix, pass at once.
  ASSERT_TRUE(aspetta([&] { return inCollezione({"main", "a", "b"}); })) << uscita();
  EXPECT_EQ(linea(), (std::vector<std::string>{"main", "a", "b"}));
  EXPECT_EQ(riga("log -1 --format=%s drumo/raccolta~2"),
            "drumo: main nella raccolta (" + riga("rev-parse --short=7 main") + ")");
}

TEST_F(Pila, UccisoNelMezzoNonLasciaOrfaniERiparte) {
  for (const auto& r : {"a", "b", "c"}) dichiara(r);
  avvia();
  ASSERT_TRUE(aspetta([&] { return iniziate() == 3; })) << uscita();
  const std::string prima = riga("rev-parse drumo/raccolta");
  corri->segnala(SIGKILL);
  ASSERT_TRUE(aspetta([&] { return !corri->vivo(); }));
  corri.reset();
  // Every verification goes with it.
  for (const auto& r : log()) {
    if (r[0] != "inizio") continue;
    EXPECT_TRUE(aspetta([&] { return kill(std::stoi(r[2]), 0) != 0; })) << r[2];
  }
  EXPECT_EQ(riga("rev-parse drumo/raccolta"), prima);
  // Started again, it builds the queue again from the collection's tip.
  Supporto::scrivi(cancello, "");
  avvia();
  ASSERT_TRUE(aspetta([&] { return inCollezione({"a", "b", "c"}); })) << uscita();
  EXPECT_EQ(linea(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(aspetta([&] { return repo.git("worktree list").find("candidati") == std::string::npos; }));
}

}  // namespace
