// The Debian package as a user gets it: made by cpack from the build folder
// into a folder of its own, read back with dpkg-deb, unpacked into a
// throwaway root and its programs and manual pages read from there, and
// checked by Debian's lintian; the user service, as installed, checked by
// systemd's own verifier.
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using Supporto::citato;

bool programmaC(const std::string& nome) { return Supporto::esegui("command -v " + nome).stato == 0; }

// The package is made into a folder of the test's own: the build folder is
// only read, so other tests using it run undisturbed. Making it costs
// seconds (minutes under the sanitizers), so one test makes it and reads it
// all.
class Pacchetto : public ::testing::Test {
protected:
  void SetUp() override {
    if (!programmaC("dpkg-deb")) GTEST_SKIP() << "dpkg-deb manca: niente pacchetti Debian su questo sistema";
    auto fatto = Supporto::esegui(std::string(DRUMO_CPACK) + " -G DEB --config " + citato(DRUMO_CPACK_CONFIG) +
                                      " -B " + citato(cartella.percorso()),
                                  cartella.percorso());
    ASSERT_EQ(fatto.stato, 0) << fatto.out << fatto.err;
    std::string architettura = Supporto::esegui("dpkg --print-architecture").out;
    deb = cartella / ("drumo_" DRUMO_VERSIONE "_" + architettura.substr(0, architettura.find('\n')) + ".deb");
    ASSERT_TRUE(Supporto::esiste(deb)) << fatto.out;
  }

  std::string dpkgDeb(const std::string& argomenti) {
    auto e = Supporto::esegui("dpkg-deb " + argomenti);
    EXPECT_EQ(e.stato, 0) << e.err;
    return e.out;
  }
  /// One field of the package's control data, without its newline.
  std::string campo(const std::string& nome) {
    std::string v = dpkgDeb("-f " + citato(deb) + " " + nome);
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }

  Supporto::CartellaTemporanea cartella;
  std::string deb;
};

TEST_F(Pacchetto, ControlloContenutoEProgrammiDallaRadice) {
  EXPECT_EQ(campo("Package"), "drumo");
  EXPECT_EQ(campo("Version"), DRUMO_VERSIONE);
  EXPECT_EQ(campo("Architecture") + "\n", Supporto::esegui("dpkg --print-architecture").out);
  EXPECT_NE(campo("Maintainer"), "");
  EXPECT_NE(campo("Description"), "");
  // The package names in a list of dependencies, without their versions.
  auto nomiIn = [](const std::string& lista) {
    std::set<std::string> nomi;
    std::istringstream pezzi(lista);
    for (std::string pezzo; std::getline(pezzi, pezzo, ',');) {
      pezzo.erase(0, pezzo.find_first_not_of(' '));
      nomi.insert(pezzo.substr(0, pezzo.find(' ')));
    }
    return nomi;
  };
  const std::string lista = campo("Depends");
  const std::set<std::string> nomi = nomiIn(lista);
  // What the programs run, and the libraries dpkg-shlibdeps found in them:
  // without these an installed Drumo fails at its first git call or start.
  for (const char* serve : {"git", "zsh", "libc6", "libstdc++6", "libcairo2", "libpangocairo-1.0-0"}) {
    SCOPED_TRACE(serve);
    EXPECT_TRUE(nomi.count(serve)) << lista;
  }
  // Without these Drumo works, but sends no notification, and the agents'
  // shell runs outside their own sandbox.
  const std::string consigliati = campo("Recommends");
  for (const char* serve : {"libnotify-bin", "bubblewrap", "socat"}) {
    SCOPED_TRACE(serve);
    EXPECT_TRUE(nomiIn(consigliati).count(serve)) << consigliati;
  }
  // Without it DrumoApp apri prints the panel's address instead of opening
  // it: every desktop has it, and a server is better off without the X
  // programs it recommends in turn.
  EXPECT_FALSE(nomiIn(consigliati).count("xdg-utils")) << consigliati;
  EXPECT_TRUE(nomiIn(campo("Suggests")).count("xdg-utils")) << campo("Suggests");

  // Every path with what it is: a file's mode, or a link's target.
  std::map<std::string, std::string> voci;
  std::istringstream righe(dpkgDeb("-c " + citato(deb)));
  for (std::string riga; std::getline(righe, riga);) {
    std::istringstream campi(riga);
    std::string modo, proprietario, misura, giorno, ora, percorso, freccia, meta;
    campi >> modo >> proprietario >> misura >> giorno >> ora >> percorso >> freccia >> meta;
    if (modo[0] != 'd') voci[percorso] = modo[0] == 'l' ? "-> " + meta : modo;
  }
  const std::map<std::string, std::string> attese = {
      {"./usr/lib/drumo/Helpers/drumo", "-rwxr-xr-x"},
      {"./usr/lib/drumo/Helpers/DrumoApp", "-rwxr-xr-x"},
      {"./usr/lib/drumo/Helpers/DrumoWidget", "-rwxr-xr-x"},
      {"./usr/lib/drumo/Helpers/DrumoWidgetDisegno", "-rwxr-xr-x"},
      {"./usr/bin/drumo", "-> ../lib/drumo/Helpers/drumo"},
      {"./usr/bin/DrumoApp", "-> ../lib/drumo/Helpers/DrumoApp"},
      {"./usr/bin/DrumoWidget", "-> ../lib/drumo/Helpers/DrumoWidget"},
      {"./usr/share/applications/drumo-app.desktop", "-rw-r--r--"},
      {"./usr/lib/systemd/user/drumo.service", "-rw-r--r--"},
      {"./usr/share/doc/drumo/copyright", "-rw-r--r--"},
      {"./usr/share/doc/drumo/changelog.gz", "-rw-r--r--"},
      {"./usr/share/lintian/overrides/drumo", "-rw-r--r--"},
      {"./usr/share/man/man1/drumo.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/DrumoApp.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/DrumoWidget.1.gz", "-rw-r--r--"},
  };
  // Nothing else: a desktop database built at packaging time would clash
  // with every other package's.
  EXPECT_EQ(voci, attese);

  Supporto::CartellaTemporanea radice, casa;
  auto x = Supporto::esegui("dpkg -x " + citato(deb) + " " + citato(radice.percorso()));
  ASSERT_EQ(x.stato, 0) << x.err;

  // The unit and the desktop entry name the installed programs, not the
  // folder the package was staged in.
  const std::string unita = Supporto::leggi(radice / "usr/lib/systemd/user/drumo.service");
  EXPECT_NE(unita.find("\nExecStart=/usr/bin/DrumoApp corri\n"), std::string::npos) << unita;
  const std::string voce = Supporto::leggi(radice / "usr/share/applications/drumo-app.desktop");
  EXPECT_NE(voce.find("\nExec=/usr/lib/drumo/Helpers/DrumoApp apri %u\n"), std::string::npos) << voce;
  EXPECT_NE(voce.find("\nMimeType=x-scheme-handler/drumo-app;\n"), std::string::npos) << voce;

  struct Caso {
    std::vector<std::string> riga;
    int stato;
    std::string inizio;  // how standard output begins
  };
  const std::vector<Caso> casi = {
      {{"drumo"}, 0, "Uso: drumo pronto"},
      {{"DrumoApp", "--help"}, 0, "Uso: DrumoApp"},
      // Its own data folder, with no registry: the off entry.
      {{"DrumoWidget", "--voce"}, 0, "{\"acceso\":false,"},
      // Through the link in bin/, the image is drawn by the program beside
      // the one linked to.
      {{"DrumoWidget", "--svg", casa / "w.svg", "--anteprima"}, 0, ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga[0]);
    std::vector<std::string> riga = c.riga;
    riga[0] = radice / ("usr/bin/" + riga[0]);
    auto e = Supporto::eseguiProgramma(riga, casa.percorso(), "", Supporto::ambienteDrumo(casa.percorso()));
    EXPECT_EQ(e.stato, c.stato) << e.err;
    EXPECT_EQ(e.out.rfind(c.inizio, 0), 0u) << e.out;
  }
  EXPECT_EQ(Supporto::leggi(casa / "w.svg").rfind("<?xml", 0), 0u);

  // The programs as installed are stripped: their debug symbols stay in the
  // build.
  for (const char* programma : {"drumo", "DrumoApp", "DrumoWidget", "DrumoWidgetDisegno"}) {
    SCOPED_TRACE(programma);
    auto f = Supporto::esegui("file -b " + citato(radice / ("usr/lib/drumo/Helpers/" + std::string(programma))));
    EXPECT_NE(f.out.find(", stripped"), std::string::npos) << f.out;
  }

  // The licence, and the changelog, whose newest entry is this version.
  EXPECT_NE(Supporto::leggi(radice / "usr/share/doc/drumo/copyright").find("\nFiles: *\n"), std::string::npos);
  auto changelog = Supporto::esegui("gzip -dc " + citato(radice / "usr/share/doc/drumo/changelog.gz"));
  EXPECT_EQ(changelog.out.rfind("drumo (" DRUMO_VERSIONE ") ", 0), 0u) << changelog.out;

  // Each manual page's synopsis holds, line by line, the forms of the usage
  // line its program prints.
  struct Manuale {
    std::vector<std::string> uso;  // the command line that prints the usage
    std::string pagina;
  };
  const std::vector<Manuale> manuali = {
      {{"drumo"}, "drumo.1.gz"},
      {{"DrumoApp", "--help"}, "DrumoApp.1.gz"},
      {{"DrumoWidget", "--help"}, "DrumoWidget.1.gz"},
  };
  for (const auto& m : manuali) {
    SCOPED_TRACE(m.pagina);
    std::vector<std::string> riga = m.uso;
    riga[0] = radice / ("usr/bin/" + riga[0]);
    auto e = Supporto::eseguiProgramma(riga, casa.percorso(), "", Supporto::ambienteDrumo(casa.percorso()));
    std::string uso = e.out.substr(0, e.out.find('\n'));
    ASSERT_EQ(uso.rfind("Uso: ", 0), 0u) << e.out;
    std::string forme;
    for (size_t inizio = 5;;) {
      const size_t fine = uso.find("  |  ", inizio);
      forme += uso.substr(inizio, fine - inizio) + "\n";
      if (fine == std::string::npos) break;
      inizio = fine + 5;
    }
    const std::string roff = Supporto::esegui("gzip -dc " + citato(radice / ("usr/share/man/man1/" + m.pagina))).out;
    const size_t inizio = roff.find("\n.SH SINTESI\n.nf\n"), fine = roff.find("\n.fi\n", inizio);
    ASSERT_NE(inizio, std::string::npos) << roff;
    ASSERT_NE(fine, std::string::npos) << roff;
    std::string sintesi;
    const std::string_view scritta(roff.data() + inizio + 17, fine + 1 - (inizio + 17));
    for (size_t i = 0; i < scritta.size(); ++i) {
      if (scritta[i] != '\\' || i + 1 == scritta.size()) {
        sintesi += scritta[i];
        continue;
      }
      const char dopo = scritta[++i];
      if (dopo == '-') sintesi += '-';
      if (dopo == 'e') sintesi += '\\';
      // \& only keeps a leading dot from being read as a request.
    }
    EXPECT_EQ(sintesi, forme);
  }
}

// Debian's own checker: no error and no warning left (what it reports that
// Drumo does on purpose is overridden, with the reason, in the package's
// lintian overrides).
TEST_F(Pacchetto, PassaLintian) {
  if (!programmaC("lintian")) GTEST_SKIP() << "lintian manca: apt-get install lintian";
  auto e = Supporto::esegui("lintian --fail-on error,warning " + citato(deb) + " 2>&1");
  EXPECT_EQ(e.stato, 0) << e.out;
  std::istringstream righe(e.out);
  for (std::string riga; std::getline(righe, riga);) {
    EXPECT_NE(riga.rfind("E: ", 0), 0u) << riga;
    EXPECT_NE(riga.rfind("W: ", 0), 0u) << riga;
  }
}

// systemd's verifier reads the unit as systemd would (it is quiet when all is
// well); the program it starts must exist, so the check runs on a copy that
// names the installed one. The unit comes from the same install rules the
// package is made of.
TEST(Servizio, PassaLaVerificaDiSystemd) {
  if (!programmaC("systemd-analyze")) GTEST_SKIP() << "systemd-analyze manca: niente systemd su questo sistema";
  Supporto::CartellaTemporanea radice, runtime;
  auto installa = Supporto::esegui(citato(DRUMO_CMAKE) + " --install " + citato(DRUMO_BUILD_DIR) + " --prefix /usr", ".", "",
                                   {{"DESTDIR", radice.percorso()}});
  ASSERT_EQ(installa.stato, 0) << installa.out << installa.err;
  std::string unita = Supporto::leggi(radice / "usr/lib/systemd/user/drumo.service");
  const std::string prima = "ExecStart=/usr/bin/DrumoApp corri\n";
  ASSERT_NE(unita.find(prima), std::string::npos) << unita;
  unita.replace(unita.find(prima), prima.size(), "ExecStart=" + radice / "usr/bin/DrumoApp corri\n");
  Supporto::scrivi(radice / "drumo.service", unita);
  chmod(runtime.percorso().c_str(), 0700);
  auto e = Supporto::esegui("systemd-analyze --user verify " + citato(radice / "drumo.service") + " 2>&1",
                            radice.percorso(), "", {{"XDG_RUNTIME_DIR", runtime.percorso()}});
  EXPECT_EQ(e.stato, 0) << e.out;
  EXPECT_EQ(e.out, "");
}

}  // namespace
