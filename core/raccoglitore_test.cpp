#include "core/raccoglitore.h"

#include "core/dove.h"
#include "core/sistema/file.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

using Supporto::CartellaTemporanea;
using Supporto::Repo;
using V = std::vector<std::string>;
using namespace std::string_literals;

// ---- Parsers of git's output -------------------------------------------

TEST(RaccoglitoreAnalisi, Tronco) {
  struct Caso {
    std::string uscita, atteso;
  };
  const std::vector<Caso> casi = {
      {"master\n", "master"},                  // Only master: it is the trunk.
      {"master\nmain\n", "main"},              // Both: main wins whatever the order.
      {"feature\nsviluppo", "main"},           // Neither: main.
      {"", "main"},                            // No branches or failing git.
      {"fatal: not a git repository", "main"},  // An error text names no branch.
      {"main-vecchio\nmaster", "master"},      // A name that merely starts with main is not main.
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.uscita);
    EXPECT_EQ(Raccoglitore::troncoDa(c.uscita), c.atteso);
  }
}

TEST(RaccoglitoreAnalisi, PercorsiSeparatiDaNul) {
  EXPECT_EQ(Raccoglitore::percorsiDa("b.txt\0a b.txt\0\0dir/c\n.txt\0"s), (V{"a b.txt", "b.txt", "dir/c\n.txt"}));
  EXPECT_TRUE(Raccoglitore::percorsiDa("").empty());
}

TEST(RaccoglitoreAnalisi, StatoPorcelainZ) {
  struct Caso {
    const char* nome;
    std::string uscita;
    V atteso;
  };
  const std::vector<Caso> casi = {
      {"modificato e nuovo", " M b.txt\0?? a.txt\0"s, {"a.txt", "b.txt"}},
      // The piece after a rename is the old path: it must not be listed.
      {"rinomina", "R  nuovo.txt\0vecchio.txt\0 M z.txt\0"s, {"nuovo.txt", "z.txt"}},
      // A rename also changed in the worktree carries R in the first letter.
      {"rinomina modificata", "RM nuovo.txt\0vecchio.txt\0"s, {"nuovo.txt"}},
      // Copies have an old path too.
      {"copia", "C  copia.txt\0originale.txt\0"s, {"copia.txt"}},
      // A piece shorter than an entry is noise, and does not eat the next one.
      {"pezzo corto", "?? \0 M a.txt\0"s, {"a.txt"}},
      // Blanks, quotes and newlines are part of the name with -z.
      {"nomi strani", "?? con spazio.txt\0 M \"virgolette\".txt\0?? riga\nnuova\0"s,
       {"\"virgolette\".txt", "con spazio.txt", "riga\nnuova"}},
      {"vuoto", "", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(Raccoglitore::sporchiDa(c.uscita), c.atteso);
  }
}

// ---- Against real git -----------------------------------------------------

TEST(RaccoglitoreGit, TroncoDelRepository) {
  {
    Repo solo("master");
    EXPECT_EQ(Raccoglitore::tronco(solo.radice()), "master");
    solo.git("branch main");
    EXPECT_EQ(Raccoglitore::tronco(solo.radice()), "main");
  }
  Repo nessuno("sviluppo");
  EXPECT_EQ(Raccoglitore::tronco(nessuno.radice()), "main");
  CartellaTemporanea fuori;
  EXPECT_EQ(Raccoglitore::tronco(fuori.percorso()), "main");
}

TEST(RaccoglitoreGit, FileDelRamoDallaBaseComune) {
  Repo repo;
  std::string wt = repo.worktree("lavoro");
  repo.commit("suo.txt", "1", wt);
  repo.commit("cartella/altro suo.txt", "2", wt);
  // A trunk commit after the branch left must not count as the branch's:
  // a two-dot diff would list it.
  repo.commit("del-tronco.txt", "3");
  EXPECT_EQ(Raccoglitore::fileDelRamo(repo.radice(), "main", "lavoro"), (V{"cartella/altro suo.txt", "suo.txt"}));
  EXPECT_TRUE(Raccoglitore::fileDelRamo(repo.radice(), "main", "non-esiste").empty());
}

TEST(RaccoglitoreGit, IFileDiUnRamoCheHaUnitoLaRaccolta) {
  Repo repo;
  std::string uno = repo.worktree("uno"), due = repo.worktree("due"), tre = repo.worktree("tre"),
              quattro = repo.worktree("quattro"), cinque = repo.worktree("cinque");
  const std::string raccolta = repo.radice() + "-raccolta";
  repo.commit("a.txt", "da uno\n", uno);
  EXPECT_TRUE(Raccoglitore::lineaRaccolta(repo.radice(), "main").empty());  // no collection yet
  repo.git("worktree add -q " + Supporto::citato(raccolta) + " -b drumo/raccolta main");
  repo.git("merge -q --no-ff --no-edit uno", raccolta);

  repo.commit("b.txt", "da due\n", due);
  repo.git("merge -q --no-edit drumo/raccolta", due);
  // A conflict resolved by the branch stays its file.
  repo.commit("a.txt", "da tre\n", tre);
  Supporto::esegui("git merge -q --no-edit drumo/raccolta", tre, "",
                   {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
  Supporto::scrivi(tre + "/a.txt", "risolto\n");
  repo.git("commit -qam risolto", tre);
  // Taken in by a fast-forward, then worked on.
  repo.git("merge -q --ff-only drumo/raccolta", quattro);
  repo.commit("c.txt", "da quattro\n", quattro);
  repo.commit("d.txt", "da cinque\n", cinque);
  // The collection moves on after the branches took it in.
  repo.git("merge -q --no-ff --no-edit cinque", raccolta);
  repo.commit("tronco.txt", "del tronco\n");

  const auto linea = Raccoglitore::lineaRaccolta(repo.radice(), "main");
  EXPECT_EQ(linea.size(), 2u);
  struct Caso {
    std::string ramo;
    V attesi;
  };
  const std::vector<Caso> casi = {
      {"uno", {"a.txt"}},    // merged into the collection, never took it in: its files as ever
      {"due", {"b.txt"}},    // a.txt came with the collection
      {"tre", {"a.txt"}},    // its resolution of a.txt
      {"quattro", {"c.txt"}},
      {"cinque", {"d.txt"}},  // never took the collection in
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.ramo);
    EXPECT_EQ(Raccoglitore::filePropri(repo.radice(), "main", c.ramo, linea), c.attesi);
  }
  // Without the collection's line every branch has the files it has since the trunk.
  EXPECT_EQ(Raccoglitore::filePropri(repo.radice(), "main", "due", {}), (V{"a.txt", "b.txt"}));
}

TEST(RaccoglitoreGit, FileSporchi) {
  Repo repo;
  repo.commit("tracciato.txt", "1");
  std::string wt = repo.worktree("lavoro");
  Supporto::scrivi(wt + "/tracciato.txt", "cambiato");
  Supporto::scrivi(wt + "/con spazio.txt", "x");
  Supporto::scrivi(wt + "/\"virgolette\" e 'apici'.txt", "x");
  Supporto::scrivi(wt + "/città perché.txt", "x");
  repo.git("mv LEGGIMI.md spostato.md", wt);
  EXPECT_EQ(Raccoglitore::fileSporchi(wt), (V{"\"virgolette\" e 'apici'.txt", "città perché.txt", "con spazio.txt",
                                              "spostato.md", "tracciato.txt"}));
  EXPECT_TRUE(Raccoglitore::fileSporchi(repo.radice()).empty());
  CartellaTemporanea fuori;
  EXPECT_TRUE(Raccoglitore::fileSporchi(fuori.percorso()).empty());
}

class RaccoglitoreProgetto : public ::testing::Test {
protected:
  void SetUp() override { Dove::impostaBase(casa.percorso()); }
  CartellaTemporanea casa;
  Repo repo;
};

TEST_F(RaccoglitoreProgetto, SessioniStatiEFile) {
  Supporto::scrivi(Dove::config(), R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
  std::string uno = repo.worktree("uno");
  std::string due = repo.worktree("due");
  std::string tre = repo.worktree("tre");
  repo.commit("comune.txt", "da uno", uno);
  Supporto::scrivi(due + "/comune.txt", "da due, non salvato");
  repo.commit("sul-tronco.txt", "x");
  Supporto::scrivi(repo.radice() + "/sporco.txt", "x");
  Supporto::scrivi(uno + "/sotto/dentro.txt", "");
  CartellaTemporanea altrove;
  Supporto::scrivi(altrove / "un-file", "");

  std::vector<SessioneVista> viste = {
      {"s-uno", uno + "/sotto", "", 24, "testo dell'app"},
      {"s-due", due, "", 25, ""},
      {"s-tre", tre, "tre", 900, ""},
      {"s-tronco", repo.radice(), "", 0, ""},
      {"s-file", altrove / "un-file", "", 0, ""},
      {"s-sparito", altrove / "sparito", "", 0, ""},
  };
  auto voce = Raccoglitore::progetto(repo.radice(), viste, {{"tre", "fatto"}, {"altro", "x"}});

  EXPECT_EQ(voce.nome, "progetto");
  EXPECT_EQ(voce.tronco, "main");
  EXPECT_TRUE(voce.guardia);
  // A session whose folder is a file or is gone is dropped.
  ASSERT_EQ(voce.sessioni.size(), 4u);
  const auto& s1 = voce.sessioni[0];
  EXPECT_EQ(s1.id, "s-uno");
  EXPECT_EQ(s1.ramo, "uno");  // asked of git when the app does not know it
  EXPECT_EQ(s1.cartella, uno + "/sotto");
  EXPECT_EQ(s1.radice, uno);  // the worktree's top, not the folder inside it
  EXPECT_EQ(s1.stato, StatoSessione::lavora);  // eta 24
  EXPECT_EQ(s1.eta, 24);
  EXPECT_EQ(s1.file, V{"comune.txt"});
  EXPECT_EQ(s1.sporchi, V{"sotto/"});
  EXPECT_EQ(s1.nota, "");
  EXPECT_EQ(s1.testa, Supporto::leggi(repo.radice() + "/.git/refs/heads/uno").substr(0, 40));
  EXPECT_EQ(voce.sessioni[1].stato, StatoSessione::fermo);  // eta 25
  EXPECT_TRUE(voce.sessioni[1].file.empty());
  EXPECT_EQ(voce.sessioni[1].sporchi, V{"comune.txt"});
  // A declaration makes the session ready whatever its age.
  EXPECT_EQ(voce.sessioni[2].stato, StatoSessione::pronto);
  EXPECT_EQ(voce.sessioni[2].nota, "fatto");
  // On the trunk the branch has no files of its own, even with commits.
  EXPECT_EQ(voce.sessioni[3].ramo, "main");
  EXPECT_TRUE(voce.sessioni[3].file.empty());
  EXPECT_EQ(voce.sessioni[3].sporchi, V{"sporco.txt"});
  for (const auto& s : voce.sessioni) {
    EXPECT_FALSE(s.scontro);
    EXPECT_EQ(s.remoto, "");
  }
  // One committed, one uncommitted change of the same path.
  EXPECT_EQ(voce.sovrapposizioni, (std::vector<Sovrapposizione>{{"comune.txt", {"due", "uno"}}}));
  EXPECT_TRUE(voce.coda.empty());
  EXPECT_TRUE(voce.raccolta.empty());
  EXPECT_FALSE(voce.semaforo);
  EXPECT_FALSE(voce.verifica);
}

TEST_F(RaccoglitoreProgetto, CartellaFuoriDaGit) {
  CartellaTemporanea fuori;
  auto voce = Raccoglitore::progetto(repo.radice(), {{"s", fuori.percorso(), "x", 0, ""}}, {});
  EXPECT_FALSE(voce.guardia);  // no config entry
  ASSERT_EQ(voce.sessioni.size(), 1u);
  EXPECT_EQ(voce.sessioni[0].radice, fuori.percorso());
  EXPECT_TRUE(voce.sessioni[0].file.empty());
  EXPECT_TRUE(voce.sessioni[0].sporchi.empty());
}

// ---- The queue and the overlaps --------------------------------------------

Sessione sessione(const std::string& ramo, V file, V sporchi = {}, StatoSessione stato = StatoSessione::lavora) {
  return Sessione{.id = "id-" + ramo, .ramo = ramo, .cartella = "/c/" + ramo, .radice = "/c/" + ramo,
                  .stato = stato, .eta = 0, .file = std::move(file), .sporchi = std::move(sporchi), .nota = ""};
}

TEST(RaccoglitoreCoda, ApplicaCoda) {
  ProgettoRegistro voce{.nome = "p", .tronco = "main", .guardia = true,
                        .sessioni = {sessione("a", {"x"}), sessione("b", {"x"}), sessione("c", {"y"}),
                                     sessione("d", {"y"}, {}, StatoSessione::fermo)},
                        .sovrapposizioni = {}, .coda = {"vecchia"}, .raccolta = {}};
  const Scontro conA{"b", {"x"}}, conB{"a", {}};
  Raccoglitore::applicaCoda(voce, {"a", "b", "c", "senza-sessione"}, {"a", "unito-prima"},
                            {{"a", conA}, {"b", conB}});
  // Merged wins over failing.
  EXPECT_EQ(voce.sessioni[0].stato, StatoSessione::unito);
  EXPECT_FALSE(voce.sessioni[0].scontro);
  EXPECT_EQ(voce.sessioni[1].stato, StatoSessione::daSistemare);
  EXPECT_EQ(voce.sessioni[1].scontro, conB);
  EXPECT_EQ(voce.sessioni[2].stato, StatoSessione::inCoda);
  EXPECT_EQ(voce.sessioni[3].stato, StatoSessione::fermo);  // untouched
  // A queued branch without a session still waits; merged and failing do not.
  EXPECT_EQ(voce.coda, (V{"c", "senza-sessione"}));
  EXPECT_EQ(voce.raccolta, (V{"a", "unito-prima"}));
  // The merged branch no longer overlaps.
  EXPECT_EQ(voce.sovrapposizioni, (std::vector<Sovrapposizione>{{"y", {"c", "d"}}}));
}

TEST(RaccoglitoreCoda, Sovrapposizioni) {
  using S = std::vector<Sovrapposizione>;
  struct Caso {
    const char* nome;
    std::vector<Sessione> sessioni;
    S attese;
  };
  const std::vector<Caso> casi = {
      {"commit e modifica, rami ordinati", {sessione("zeta", {"f"}), sessione("alfa", {}, {"f"})},
       {{"f", {"alfa", "zeta"}}}},
      {"un ramo unito non conta", {sessione("a", {"f"}), sessione("b", {"f"}, {}, StatoSessione::unito)}, {}},
      // Two sessions of one branch are one branch.
      {"stesso ramo", {sessione("a", {"f"}), sessione("a", {}, {"f"})}, {}},
      // A path both committed and dirty in one session counts once for it.
      {"doppio nella sessione", {sessione("a", {"f"}, {"f"}), sessione("b", {"g"})}, {}},
      {"ordine per file", {sessione("a", {"z", "b"}), sessione("b", {"b", "z"}), sessione("c", {"z"})},
       {{"b", {"a", "b"}}, {"z", {"a", "b", "c"}}}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(sovrapposizioni(c.sessioni), c.attese);
  }
}

// ---- Writing the registry -------------------------------------------------

Registro registroPieno() {
  ProgettoRegistro p{.nome = "progetto", .tronco = "main", .guardia = true,
                     .sessioni = {sessione("città", {"a b.txt"}, {"\"q\".txt"})},
                     .sovrapposizioni = {{"a b.txt", {"città", "x"}}}, .coda = {"x"}, .raccolta = {"y"}};
  p.sessioni[0].scontro = Scontro{"x", {}};
  p.sessioni[0].testa = "abc";
  p.semaforo = Lanterna{"x", "make", 1.5, 42};
  p.verifica = Verifica{"make test", "fallita", 2.25, "uscita\n"};
  p.prenotazioni = {{"x", {"dir/"}, 3}};
  p.budget = 7.5;
  p.annullabile = {"vecchio"};
  return Registro{1700000000.125, {{"/Users/a/progetto", p}}};
}

TEST(RaccoglitoreScrivi, RileggeLoStessoRegistro) {
  CartellaTemporanea t;
  const std::string percorso = t / "nuova/cartella/registro.json";
  const Registro r = registroPieno();
  Raccoglitore::scrivi(r, percorso);
  const std::string testo = Supporto::leggi(percorso);
  EXPECT_EQ(testo, JsonTesto::compatto(codifica(r)));  // compact, sorted keys
  EXPECT_EQ(testo.find('\n'), std::string::npos);
  EXPECT_EQ(decodificaRegistro(testo), r);
}

TEST(RaccoglitoreScrivi, UnErroreLanciaELasciaIlVecchioFile) {
  CartellaTemporanea t;
  Supporto::scrivi(t / "un-file", "");
  {
    SCOPED_TRACE("sotto un file normale: neanche root crea la cartella");
    try {
      Raccoglitore::scrivi(registroPieno(), t / "un-file/registro.json");
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::not_a_directory);
    }
  }
  // A name so long that the temporary file beside it cannot be made, while
  // the file itself exists: the write fails after the old file was there.
  const std::string vecchio = t / std::string(250, 'r');
  Supporto::scrivi(vecchio, "vecchio");
  EXPECT_THROW(Raccoglitore::scrivi(registroPieno(), vecchio), std::system_error);
  EXPECT_EQ(Supporto::leggi(vecchio), "vecchio");
  // A number JSON cannot hold would be written as null and make the whole
  // registry unreadable.
  const std::string buono = t / "registro.json";
  Supporto::scrivi(buono, "vecchio");
  Registro r = registroPieno();
  r.progetti.begin()->second.spesaOggi = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(Raccoglitore::scrivi(r, buono), std::system_error);
  r.aggiornato = INFINITY;
  EXPECT_THROW(Raccoglitore::scrivi(r, buono), std::system_error);
  EXPECT_EQ(Supporto::leggi(buono), "vecchio");

  // The application leaves such a project out and writes the others: it
  // tells them apart entry by entry.
  ProgettoRegistro sano = registroPieno().progetti.begin()->second;
  EXPECT_TRUE(Raccoglitore::scrivibile(sano));
  for (auto guasta : {std::function<void(ProgettoRegistro&)>([](auto& p) { p.budget = NAN; }),
                      std::function<void(ProgettoRegistro&)>([](auto& p) { p.spesaOggi = -INFINITY; })}) {
    ProgettoRegistro p = sano;
    guasta(p);
    EXPECT_FALSE(Raccoglitore::scrivibile(p));
  }
}

}  // namespace
