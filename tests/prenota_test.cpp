// drumo prenota and drumo libera through the real program, in a real
// repository with linked worktrees, reading the reservations file back.
#include "core/json.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Supporto::CartellaTemporanea;
using Supporto::Repo;

const std::string nonProgetto = "Drumo: questa cartella non è un progetto Git.\n";
const std::string guardiaSpenta = "Drumo: la guardia non è accesa su questo progetto.\n";

class Prenota : public ::testing::Test {
protected:
  std::map<std::string, std::string> ambiente() const { return Supporto::ambienteDrumo(casa.percorso()); }
  Supporto::Esito drumo(const std::vector<std::string>& argomenti, const std::string& cartella) const {
    return Supporto::drumo(argomenti, cartella, casa.percorso());
  }
  void accendi() const {
    Supporto::scrivi(casa / "config.json", R"({"progetti": {")" + repo.radice() + R"(": {"guardia": true}}})");
  }
  Json prenotazioni() const {
    auto json = JsonTesto::analizza(Supporto::leggi(casa / "prenotazioni.json"));
    return json ? *json : Json();
  }
  /// The stored entries of a branch of the project.
  Json voci(const std::string& ramo) const {
    Json tutto = prenotazioni();
    if (!tutto.contains(repo.radice()) || !tutto[repo.radice()].contains(ramo)) return Json();
    return tutto[repo.radice()][ramo]["file"];
  }

  CartellaTemporanea casa;
  CartellaTemporanea fuori;
  Repo repo;
};

TEST_F(Prenota, RifiutaFuoriDalProgettoEConLaGuardiaSpenta) {
  for (const std::vector<std::string>& argomenti :
       std::vector<std::vector<std::string>>{{"prenota", "a.txt"}, {"prenota"}, {"libera"}}) {
    SCOPED_TRACE(argomenti.size() > 1 ? "prenota a.txt" : argomenti[0]);
    auto fuoriEsito = drumo(argomenti, fuori.percorso());
    EXPECT_EQ(fuoriEsito.stato, 1);
    EXPECT_EQ(fuoriEsito.out, nonProgetto);
    auto spenta = drumo(argomenti, repo.radice());
    EXPECT_EQ(spenta.stato, 1);
    EXPECT_EQ(spenta.out, guardiaSpenta);
  }
  EXPECT_FALSE(Supporto::esiste(casa / "prenotazioni.json"));
}

TEST_F(Prenota, PrenotaLiberaERifiutaCioCheTieneUnAltroRamo) {
  accendi();
  const std::string uno = repo.worktree("agente-1");
  const std::string due = repo.worktree("agente-2");

  auto vuoto = drumo({"prenota"}, uno);
  EXPECT_EQ(vuoto.stato, 1);
  EXPECT_EQ(vuoto.out, "Drumo: dimmi quali file. Esempio: drumo prenota Sources/Ricerca.cpp Docs/\n");

  // Duplicates show as asked; the stored list is sorted without them.
  auto fatto = drumo({"prenota", "b.txt", "Docs/", "b.txt"}, uno);
  EXPECT_EQ(fatto.stato, 0);
  EXPECT_EQ(fatto.out, "Drumo: prenotati per agente-1: b.txt, Docs/, b.txt. Gli altri agenti non possono scriverli.\n");
  EXPECT_EQ(voci("agente-1"), Json({"Docs/", "b.txt"}));
  EXPECT_TRUE(prenotazioni()[repo.radice()]["agente-1"]["quando"].is_number());

  // The project key is the main worktree, whichever worktree asks.
  auto occupato = drumo({"prenota", "x.txt", "Docs/guida.md"}, due);
  EXPECT_EQ(occupato.stato, 1);
  EXPECT_EQ(occupato.out,
            "Drumo: Docs/guida.md è già prenotato dal ramo agente-1. Non ho prenotato niente: scegli altri file.\n");
  EXPECT_EQ(voci("agente-2"), Json());

  auto libera = drumo({"libera"}, uno);
  EXPECT_EQ(libera.stato, 0);
  EXPECT_EQ(libera.out, "Drumo: i file di agente-1 sono liberi.\n");
  EXPECT_EQ(prenotazioni(), Json({{repo.radice(), Json::object()}}));

  // Releasing with nothing reserved answers the same.
  auto ancora = drumo({"libera"}, uno);
  EXPECT_EQ(ancora.stato, 0);
  EXPECT_EQ(ancora.out, "Drumo: i file di agente-1 sono liberi.\n");

  auto ora = drumo({"prenota", "Docs/guida.md"}, due);
  EXPECT_EQ(ora.stato, 0);
  EXPECT_EQ(voci("agente-2"), Json({"Docs/guida.md"}));
}

TEST_F(Prenota, UnPercorsoAssolutoNelProprioWorktreeDiventaRelativo) {
  accendi();
  const std::string uno = repo.worktree("agente-1");
  const std::string due = repo.worktree("agente-2");
  Supporto::scrivi(uno + "/src/a.c", "");

  // Asked from a subfolder: the top of the worktree still counts.
  auto fatto = drumo({"prenota", uno + "/src/a.c", uno + "/Docs/", due + "/b.c", "/altrove/c.c"}, uno + "/src");
  EXPECT_EQ(fatto.stato, 0);
  EXPECT_EQ(fatto.out, "Drumo: prenotati per agente-1: src/a.c, Docs/, " + due + "/b.c, /altrove/c.c. Gli altri "
                       "agenti non possono scriverli.\n");
  EXPECT_EQ(voci("agente-1"), Json({"/altrove/c.c", due + "/b.c", "Docs/", "src/a.c"}));

  // So the other branch's relative request meets it, and so does its own absolute one.
  auto relativo = drumo({"prenota", "src/a.c"}, due);
  EXPECT_EQ(relativo.stato, 1);
  EXPECT_EQ(relativo.out, "Drumo: src/a.c è già prenotato dal ramo agente-1. Non ho prenotato niente: scegli altri "
                          "file.\n");
  auto assoluto = drumo({"prenota", due + "/Docs/x.md"}, due);
  EXPECT_EQ(assoluto.stato, 1);
  EXPECT_EQ(assoluto.out, "Drumo: Docs/x.md è già prenotato dal ramo agente-1. Non ho prenotato niente: scegli "
                          "altri file.\n");
}

TEST_F(Prenota, DiSediciRamiInsiemeUnoSoloPrenotaIlFile) {
  accendi();
  std::vector<std::string> cartelle;
  for (int i = 0; i < 16; ++i) cartelle.push_back(repo.worktree("agente-" + std::to_string(i)));

  // Start all sixteen before waiting for any, through the shell's job control.
  std::string script;
  for (int i = 0; i < 16; ++i)
    script += "(cd " + Supporto::citato(cartelle[size_t(i)]) + " && " + Supporto::citato(DRUMO_BIN) +
              " prenota Docs/guida.md > " + Supporto::citato(casa / ("esito-" + std::to_string(i))) +
              "; echo $? >> " + Supporto::citato(casa / ("esito-" + std::to_string(i))) + ") &\n";
  script += "wait\n";
  auto tutti = Supporto::esegui(script, repo.radice(), "", ambiente());
  ASSERT_EQ(tutti.stato, 0) << tutti.err;

  int riusciti = 0;
  std::string vincitore;
  for (int i = 0; i < 16; ++i) {
    const std::string testo = Supporto::leggi(casa / ("esito-" + std::to_string(i)));
    if (testo.ends_with("\n0\n")) {
      ++riusciti;
      vincitore = "agente-" + std::to_string(i);
    } else {
      EXPECT_TRUE(testo.ends_with("\n1\n")) << testo;
      EXPECT_NE(testo.find(" è già prenotato dal ramo agente-"), std::string::npos) << testo;
    }
  }
  EXPECT_EQ(riusciti, 1);
  Json progetto = prenotazioni()[repo.radice()];
  ASSERT_EQ(progetto.size(), 1u) << progetto;
  EXPECT_EQ(progetto.begin().key(), vincitore);
  EXPECT_EQ(voci(vincitore), Json({"Docs/guida.md"}));
}

// On a full data folder the commands wrote nothing and still answered as if
// they had: two agents each believed they held the file. Every one of them
// now says that nothing was saved, and fails. A small tmpfs is the full
// disk; mounting one needs root.
class DiscoPieno : public Prenota {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (mount("tmpfs", casa.percorso().c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
    montato_ = true;
  }
  void TearDown() override {
    if (montato_) umount2(casa.percorso().c_str(), MNT_DETACH);
  }
  void riempi() const {
    const int fd = open((casa / "zavorra").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string blocco(4096, 'x');
    while (write(fd, blocco.data(), blocco.size()) > 0) {
    }
    close(fd);
  }
  bool montato_ = false;
};

TEST_F(DiscoPieno, IComandiCheNonSalvanoLoDiconoEFalliscono) {
  accendi();
  const std::string uno = repo.worktree("agente-1");
  repo.commit("a.txt", "lavoro", uno);
  ASSERT_EQ(drumo({"prenota", "a.txt"}, uno).stato, 0);
  ASSERT_EQ(drumo({"pronto", "prima"}, uno).stato, 0);
  const std::string prima = Supporto::leggi(casa / "prenotazioni.json");
  riempi();

  for (const std::vector<std::string>& argomenti : std::vector<std::vector<std::string>>{
           {"prenota", "b.txt"}, {"libera"}, {"pronto", "di nuovo"}, {"annulla"}}) {
    SCOPED_TRACE(argomenti[0]);
    const auto esito = drumo(argomenti, uno);
    EXPECT_EQ(esito.stato, 1);
    const std::string file = casa / (argomenti[0] == "prenota" || argomenti[0] == "libera" ? "prenotazioni.json"
                                                                                            : "pronti.json");
    EXPECT_EQ(esito.out, "Drumo: non riesco a scrivere " + file + " (il disco è pieno): non ho salvato niente.\n");
  }
  EXPECT_EQ(Supporto::leggi(casa / "prenotazioni.json"), prima);
}

}  // namespace
