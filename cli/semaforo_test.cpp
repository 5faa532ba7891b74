// The semaphore of reserved commands, in process: who holds it, stale files
// cleared, taking and releasing, takers racing for one stale file, and how
// long drumo fai waits, with the clock in the test's hands.
#include "cli/semaforo.h"

#include "core/dove.h"
#include "core/json.h"
#include "core/sistema/file.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using Supporto::CartellaTemporanea;

const std::string progetto = "/Users/a/progetto";

int32_t mioPid() { return int32_t(getpid()); }

// A process id that surely belongs to no process: a child already reaped.
int32_t pidMorto() {
  pid_t figlio = fork();
  if (figlio == 0) _exit(0);
  int stato = 0;
  waitpid(figlio, &stato, 0);
  return int32_t(figlio);
}

std::string testoDi(const Lanterna& l) { return JsonTesto::compatto(codifica(l)); }

class SemaforoFile : public ::testing::Test {
protected:
  void SetUp() override { Dove::impostaBase(dati.percorso()); }
  CartellaTemporanea dati;
};

TEST_F(SemaforoFile, FileDalHashDellaChiave) {
  EXPECT_EQ(Semaforo::file("a"), dati.percorso() + "/semaforo/44bd8ad473cd9906.json");
  // Every worktree names the project by its main folder, so they share one file.
  EXPECT_EQ(Semaforo::file(progetto), Semaforo::file(std::string("/Users/a/") + "progetto"));
  EXPECT_NE(Semaforo::file(progetto), Semaforo::file(progetto + "/"));
}

TEST_F(SemaforoFile, FileStantioNonBlocca) {
  struct Caso {
    const char* nome;
    std::string testo;
  };
  const std::vector<Caso> casi = {
      // The holder died without releasing (killed, crashed).
      {"pid morto", testoDi({"agente-1", "npm test", 10, pidMorto()})},
      // kill(0, 0) signals our own group and succeeds: pid 0 must never count as alive.
      {"pid 0", testoDi({"agente-1", "npm test", 10, 0})},
      // kill(-1, 0) reaches every process we may signal.
      {"pid negativo", testoDi({"agente-1", "npm test", 10, -1})},
      {"manca cosa", R"({"ramo":"agente-1","quando":10,"pid":)" + std::to_string(mioPid()) + "}"},
      {"manca pid", R"({"ramo":"agente-1","cosa":"npm test","quando":10})"},
      {"pid testo", R"({"ramo":"agente-1","cosa":"npm test","quando":10,"pid":")" + std::to_string(mioPid()) + "\"}"},
      {"pid con frazione", R"({"ramo":"agente-1","cosa":"npm test","quando":10,"pid":1.5})"},
      {"non JSON", "npm test"},
      {"vuoto", ""},
      {"JSON troncato", testoDi({"agente-1", "npm test", 10, mioPid()}).substr(0, 20)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Supporto::scrivi(Semaforo::file(progetto), c.testo);
    EXPECT_EQ(Semaforo::chi(progetto), std::nullopt);
    EXPECT_FALSE(Supporto::esiste(Semaforo::file(progetto)));

    Supporto::scrivi(Semaforo::file(progetto), c.testo);
    EXPECT_EQ(Semaforo::prendi(progetto, "agente-2", "make", mioPid(), 20), Presa::presa());
    EXPECT_EQ(Semaforo::chi(progetto), (Lanterna{"agente-2", "make", 20, mioPid()}));
    Semaforo::lascia(progetto, mioPid());
  }
}

TEST_F(SemaforoFile, TitolareVivoBlocca) {
  struct Caso {
    const char* nome;
    Lanterna titolare;
  };
  const std::vector<Caso> casi = {
      // No exception for the caller's own process or branch.
      {"noi stessi", {"agente-2", "make", 10.25, mioPid()}},
      // A live process we may not signal (EPERM) is alive all the same.
      {"pid 1", {"agente-1", "npm test", 10, 1}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Supporto::scrivi(Semaforo::file(progetto), testoDi(c.titolare));
    EXPECT_EQ(Semaforo::chi(progetto), c.titolare);
    EXPECT_EQ(Semaforo::prendi(progetto, "agente-2", "make", mioPid(), 20), Presa::occupato(c.titolare));
    EXPECT_EQ(Supporto::leggi(Semaforo::file(progetto)), testoDi(c.titolare));
    Sistema::cancella(Semaforo::file(progetto));
  }
}

TEST_F(SemaforoFile, PrendiScriveLaLanternaCompatta) {
  EXPECT_EQ(Semaforo::chi(progetto), std::nullopt);
  ASSERT_EQ(Semaforo::prendi(progetto, "agente-1", "npm run build", mioPid(), 1700000000.5), Presa::presa());
  const std::string testo = Supporto::leggi(Semaforo::file(progetto));
  // Compact: one line, no space after a colon or a comma.
  EXPECT_EQ(testo.find('\n'), std::string::npos);
  EXPECT_EQ(testo.find(": "), std::string::npos);
  EXPECT_EQ(testo.find(", "), std::string::npos);
  auto documento = JsonTesto::analizza(testo);
  ASSERT_TRUE(documento);
  EXPECT_EQ(documento->size(), 4u);
  EXPECT_EQ(decodificaLanterna(testo), (Lanterna{"agente-1", "npm run build", 1700000000.5, mioPid()}));

  // The second taker finds the first, whatever its own branch.
  EXPECT_EQ(Semaforo::prendi(progetto, "agente-1", "altro", mioPid(), 1700000001),
            Presa::occupato({"agente-1", "npm run build", 1700000000.5, mioPid()}));
}

TEST_F(SemaforoFile, PrendiConComandoNonUtf8) {
  // The record must still be written: an empty file would be cleared by the
  // next reader while we run.
  ASSERT_EQ(Semaforo::prendi(progetto, "agente-1", "echo \xff", mioPid(), 5), Presa::presa());
  auto titolare = Semaforo::chi(progetto);
  ASSERT_TRUE(titolare);
  EXPECT_EQ(titolare->pid, mioPid());
  EXPECT_EQ(titolare->cosa, "echo \xef\xbf\xbd");
}

TEST_F(SemaforoFile, LasciaSoloIlProprio) {
  const Lanterna altro = {"agente-1", "npm test", 10, 1};
  Supporto::scrivi(Semaforo::file(progetto), testoDi(altro));
  Semaforo::lascia(progetto, mioPid());
  EXPECT_EQ(Supporto::leggi(Semaforo::file(progetto)), testoDi(altro));
  Semaforo::lascia(progetto, 1);
  EXPECT_FALSE(Supporto::esiste(Semaforo::file(progetto)));
  // Nothing there, or something that does not decode: nothing to release.
  Semaforo::lascia(progetto, 1);
  Supporto::scrivi(Semaforo::file(progetto), "rotto");
  Semaforo::lascia(progetto, 1);
  EXPECT_EQ(Supporto::leggi(Semaforo::file(progetto)), "rotto");
}

TEST_F(SemaforoFile, CartellaDatiNonScrivibile) {
  // Below a regular file nothing can be created, even by root.
  Supporto::scrivi(dati / "file", "x");
  Dove::impostaBase(dati / "file");
  EXPECT_EQ(Semaforo::prendi(progetto, "agente-1", "make", mioPid(), 42), Presa::occupato({"", "", 42, 0}));
  EXPECT_EQ(Semaforo::chi(progetto), std::nullopt);
}

// Takers that all find the same stale file at once: clearing it and taking
// the semaphore are separate steps, and exactly one of them may win.
TEST_F(SemaforoFile, UnoSoloVinceSulFileStantio) {
  constexpr int prendenti = 8;
  const std::string stantio = testoDi({"morto", "npm test", 1, pidMorto()});
  for (int giro = 0; giro < 100; ++giro) {
    SCOPED_TRACE(giro);
    Supporto::scrivi(Semaforo::file(progetto), stantio);
    std::atomic<int> pronti = 0, vinti = 0;
    std::vector<std::thread> fili;
    for (int i = 0; i < prendenti; ++i) {
      fili.emplace_back([&, i] {
        ++pronti;
        while (pronti < prendenti) std::this_thread::yield();
        if (Semaforo::prendi(progetto, "agente-" + std::to_string(i), "make", mioPid(), giro) == Presa::presa())
          ++vinti;
      });
    }
    for (auto& f : fili) f.join();
    ASSERT_EQ(vinti, 1);
    auto titolare = Semaforo::chi(progetto);
    ASSERT_TRUE(titolare);
    EXPECT_EQ(titolare->quando, giro);
    Semaforo::lascia(progetto, mioPid());
  }
}

// drumo fai in process: the wait, with a clock that moves only when fai sleeps.
class FaiConAttesa : public SemaforoFile {
protected:
  struct Orologio {
    double ora = 1000;
    std::vector<double> passi;  // how far each sleep moves the clock; the last repeats
    std::vector<double> chiesti;
  };

  Attesa attesaCon(Orologio& o) {
    Attesa a;
    a.cartella = repo.radice();
    a.adesso = [&o] { return o.ora; };
    a.dormi = [&o](double secondi) {
      o.chiesti.push_back(secondi);
      o.ora += o.passi.empty() ? secondi : o.passi[std::min(o.chiesti.size(), o.passi.size()) - 1];
    };
    return a;
  }

  int32_t faiCatturato(const std::string& comando, const Attesa& a, std::string& uscita) {
    testing::internal::CaptureStdout();
    int32_t stato = fai(comando, a);
    uscita = testing::internal::GetCapturedStdout();
    return stato;
  }

  Supporto::Repo repo;
};

TEST_F(FaiConAttesa, LimiteDiQuindiciMinuti) {
  struct Caso {
    const char* nome;
    std::vector<double> passi;
    double limite;
    size_t dormite;  // sleeps before giving up
  };
  const std::vector<Caso> casi = {
      // Every 2 seconds: attempts at 0, 2, ... 900 go on; the one at 902 gives up.
      {"passo normale", {}, 900, 451},
      // 899 seconds in: not yet, sleep and try again.
      {"899 poi 900.5", {899, 1.5}, 900, 2},
      // Exactly 900 is not more than 900.
      {"900 esatti", {900, 2}, 900, 2},
      {"limite iniettato", {}, 10, 6},
  };
  const Lanterna titolare = {"agente-1", "npm test", 5, mioPid()};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Supporto::scrivi(Semaforo::file(repo.radice()), testoDi(titolare));
    Orologio o;
    o.passi = c.passi;
    Attesa a = attesaCon(o);
    a.limite = c.limite;
    std::string uscita;
    EXPECT_EQ(faiCatturato("touch " + Supporto::citato(dati / "partito"), a, uscita), 1);
    EXPECT_EQ(uscita,
              "Drumo: agente-1 sta già eseguendo npm test. Aspetto il mio turno.\n"
              "Drumo: dopo 15 minuti è ancora occupato. Riprova più tardi.\n");
    EXPECT_EQ(o.chiesti, std::vector<double>(c.dormite, 2.0));
    EXPECT_FALSE(Supporto::esiste(dati / "partito"));
    // The holder's file is left as it was.
    EXPECT_EQ(Supporto::leggi(Semaforo::file(repo.radice())), testoDi(titolare));
  }
}

TEST_F(FaiConAttesa, IlTurnoArrivaDopoLAttesa) {
  // The holder goes away while we sleep; the message is printed once only,
  // even though the holder changed between the attempts.
  Supporto::scrivi(Semaforo::file(repo.radice()), testoDi({"agente-1", "npm test", 5, mioPid()}));
  Orologio o;
  Attesa a = attesaCon(o);
  a.dormi = [&o, this](double secondi) {
    o.chiesti.push_back(secondi);
    Supporto::scrivi(Semaforo::file(repo.radice()),
                     o.chiesti.size() < 3 ? testoDi({"agente-3", "make", 6, 1}) : "");
  };
  std::string uscita;
  EXPECT_EQ(faiCatturato("echo fatto; exit 3", a, uscita), 3);
  EXPECT_EQ(uscita, "Drumo: agente-1 sta già eseguendo npm test. Aspetto il mio turno.\nfatto\n");
  EXPECT_EQ(o.chiesti.size(), 3u);
  EXPECT_FALSE(Supporto::esiste(Semaforo::file(repo.radice())));
}

TEST_F(FaiConAttesa, ShellCheNonParte) {
  struct Caso {
    const char* nome;
    std::string cartella;
  };
  const std::vector<Caso> casi = {
      // The semaphore taken for it is released again.
      {"nel progetto", repo.radice()},
      {"fuori da un progetto", dati.percorso()},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Orologio o;
    Attesa a = attesaCon(o);
    a.cartella = c.cartella;
    a.shell = dati / "manca/zsh";
    std::string uscita;
    EXPECT_EQ(faiCatturato("true", a, uscita), 1);
    EXPECT_EQ(uscita, "Drumo: non sono riuscito a lanciare il comando.\n");
    EXPECT_FALSE(Supporto::esiste(Semaforo::file(repo.radice())));
    EXPECT_TRUE(o.chiesti.empty());
  }
}

TEST_F(FaiConAttesa, CartellaDatiNonScrivibileAspettaEPoiRinuncia) {
  Supporto::scrivi(dati / "file", "x");
  Dove::impostaBase(dati / "file");
  Orologio o;
  std::string uscita;
  EXPECT_EQ(faiCatturato("true", attesaCon(o), uscita), 1);
  EXPECT_EQ(uscita,
            "Drumo:  sta già eseguendo . Aspetto il mio turno.\n"
            "Drumo: dopo 15 minuti è ancora occupato. Riprova più tardi.\n");
  EXPECT_EQ(o.chiesti.size(), 451u);
}

}  // namespace
