#include "cli/mcp_rapporti.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const double aggiornato = 1000000;

Sessione sessione(const std::string& ramo, const std::string& radice, StatoSessione stato,
                  std::vector<std::string> file, std::vector<std::string> sporchi = {}, int64_t eta = 0) {
  Sessione s;
  s.id = ramo + "@" + radice;
  s.ramo = ramo;
  s.cartella = radice;
  s.radice = radice;
  s.stato = stato;
  s.eta = eta;
  s.file = std::move(file);
  s.sporchi = std::move(sporchi);
  return s;
}

std::vector<std::string> numerati(int quanti) {
  std::vector<std::string> file;
  for (int i = quanti; i >= 1; --i) file.push_back("f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".c");
  return file;
}

// A watched project at /p/progetto: the agent's own branch "mio" in
// /p/wt-mio, and around it the cases the reports must tell apart.
Registro registro() {
  ProgettoRegistro p;
  p.nome = "progetto";
  p.tronco = "main";
  p.guardia = true;
  p.sessioni = {
      sessione("altro", "/p/wt-altro", StatoSessione::lavora, {"src/b.c", "src/a.c", "comune.c"}, {"src/a.c", "z.h"},
               150),
      sessione("mio", "/p/wt-mio", StatoSessione::lavora, {"mio.c"}),
      sessione("vecchio", "/p/wt-vecchio", StatoSessione::unito, {"src/a.c", "solo-unito.c"}),
      sessione("altro", "/p/wt-altro-2", StatoSessione::fermo, {"secondo.c"}, {"comune.c"}, 7200),
      sessione("grande", "/p/wt-grande", StatoSessione::inCoda, numerati(15), {"f01.c"}, 3600),
      sessione("vuoto", "/p/wt-vuoto", StatoSessione::daSistemare, {}),
      sessione("dodici", "/p/wt-dodici", StatoSessione::pronto, numerati(12)),
      sessione("tredici", "/p/wt-tredici", StatoSessione::fermo, {}, numerati(13), 59),
      sessione("mio", "/p/wt-mio-2", StatoSessione::fermo, {"src/a.c"}),
  };
  p.previsti = {{{"grande", "vuoto"}, {"f01.c"}},
                {{"mio", "altro"}, {"z.h", "src/a.c"}},
                {{"grande", "mio"}, {"src/a.c"}}};
  p.coda = {"grande", "altro"};
  p.raccolta = {"vecchio"};
  p.semaforo = Lanterna{"altro", "npm test", aggiornato, 42};
  p.cartelle = {"/p/extra"};

  ProgettoRegistro spento = p;
  spento.nome = "spento";
  spento.guardia = false;
  for (auto& s : spento.sessioni) s.radice = "/q/" + s.ramo;

  Registro r;
  r.aggiornato = aggiornato;
  r.progetti["/p/progetto"] = p;
  r.progetti["/q/spento"] = spento;
  return r;
}

const std::string righeAltri =
    "altro (al lavoro): comune.c, src/a.c, src/b.c, z.h\n"
    "vecchio (unito nella raccolta): solo-unito.c, src/a.c\n"
    "grande (in coda): f01.c, f02.c, f03.c, f04.c, f05.c, f06.c, f07.c, f08.c, f09.c, f10.c, f11.c, f12.c e altri 3\n"
    "vuoto (da sistemare): nessun file ancora\n"
    "dodici (pronto): f01.c, f02.c, f03.c, f04.c, f05.c, f06.c, f07.c, f08.c, f09.c, f10.c, f11.c, f12.c\n"
    "tredici (fermo): f01.c, f02.c, f03.c, f04.c, f05.c, f06.c, f07.c, f08.c, f09.c, f10.c, f11.c, f12.c e altri 1\n";

const std::string righeCoda =
    "Oggi non si unirebbero: grande e vuoto su f01.c\n"
    "Oggi non si unirebbero: mio e altro su z.h, src/a.c\n"
    "Oggi non si unirebbero: grande e mio su src/a.c\n"
    "In coda: grande, altro\n"
    "Già nella raccolta: vecchio\n"
    "altro sta eseguendo npm test: gli altri comandi riservati aspettano.";

struct Caso {
  std::string nome;
  std::function<void(Registro&)> cambia;
  std::string cwd;
  double eta;  // seconds since the registry was written
  std::string atteso;
};

TEST(Stato, IlRapportoDelProgetto) {
  const std::vector<Caso> casi = {
      {"own branch named, never listed; first session of a branch wins; 12 files then the rest counted",
       nullptr, "/p/wt-mio/src", 0,
       "Progetto progetto, tronco main. Tu sei sul ramo mio.\n" + righeAltri + righeCoda},
      {"from the main folder there is no own branch: every branch is listed", nullptr, "/p/progetto", 0,
       "Progetto progetto, tronco main.\n" + std::string("altro (al lavoro): comune.c, src/a.c, src/b.c, z.h\n") +
           "mio (al lavoro): mio.c\n" + righeAltri.substr(righeAltri.find("vecchio")) + righeCoda},
      {"a folder of the project's list belongs to it", nullptr, "/p/extra/x", 0,
       "Progetto progetto, tronco main.\n" + std::string("altro (al lavoro): comune.c, src/a.c, src/b.c, z.h\n") +
           "mio (al lavoro): mio.c\n" + righeAltri.substr(righeAltri.find("vecchio")) + righeCoda},
      {"alone on the project, nothing queued",
       [](Registro& r) {
         auto& p = r.progetti["/p/progetto"];
         p.sessioni = {sessione("mio", "/p/wt-mio", StatoSessione::lavora, {"a.c"})};
         p.previsti.clear();
         p.coda.clear();
         p.raccolta.clear();
         p.semaforo.reset();
       },
       "/p/wt-mio", 0, "Progetto progetto, tronco main. Tu sei sul ramo mio.\nNessun altro agente al lavoro."},
      {"a registry 120 seconds old is still trusted", nullptr, "/p/wt-mio", 120,
       "Progetto progetto, tronco main. Tu sei sul ramo mio.\n" + righeAltri + righeCoda},
      {"121 seconds old: not watched", nullptr, "/p/wt-mio", 121, MCP::assente},
      {"guard off", nullptr, "/q/spento/mio", 0, MCP::assente},
      {"a folder of no project, nor a mere common prefix", nullptr, "/p/progetto2", 0, MCP::assente},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Registro r = registro();
    if (caso.cambia) caso.cambia(r);
    EXPECT_EQ(MCP::stato(caso.cwd, r, aggiornato + caso.eta), caso.atteso);
  }
  EXPECT_EQ(MCP::stato("/p/wt-mio", std::nullopt, aggiornato), MCP::assente);
}

struct CasoFile {
  std::string nome;
  std::string percorso;
  std::string cwd;
  double eta;
  std::string atteso;
};

TEST(File, ChiToccaUnFile) {
  const std::string aC =
      "src/a.c è toccato anche da: altro (al lavoro, 2 minuti fa). Guarda cosa hanno fatto: git diff main...altro "
      "-- \"src/a.c\"";
  const std::string attenzione = "\nAttenzione: oggi il tuo ramo e altro su questo file non si unirebbero.";
  const std::vector<CasoFile> casi = {
      {"relative path, own branch's session skipped, merged one too, and the first prediction warns",
       "src/a.c", "/p/wt-mio", 0, aC + attenzione},
      {"an absolute path in the own worktree gives the same report", "/p/wt-mio/src/a.c", "/p/wt-mio", 0,
       aC + attenzione},
      {"the own root is taken off before the working folder", "/p/wt-mio/src/a.c", "/p/wt-mio/src", 0,
       aC + attenzione},
      {"no own session: the working folder is taken off, and there is no warning", "/p/progetto/src/a.c",
       "/p/progetto", 0,
       "src/a.c è toccato anche da: altro (al lavoro, 2 minuti fa), mio (fermo, adesso). Guarda cosa hanno fatto: "
       "git diff main...altro -- \"src/a.c\""},
      {"a path outside is used as given", "/altrove/src/a.c", "/p/wt-mio", 0,
       "Nessun altro ramo tocca /altrove/src/a.c."},
      {"only a merged session lists it", "solo-unito.c", "/p/wt-mio", 0, "Nessun altro ramo tocca solo-unito.c."},
      {"two sessions of a branch: one entry, from the first", "comune.c", "/p/wt-mio", 0,
       "comune.c è toccato anche da: altro (al lavoro, 2 minuti fa). Guarda cosa hanno fatto: git diff "
       "main...altro -- \"comune.c\""},
      {"a later session of a branch counts when it alone has the file", "secondo.c", "/p/wt-mio", 0,
       "secondo.c è toccato anche da: altro (fermo, 2 ore fa). Guarda cosa hanno fatto: git diff main...altro -- "
       "\"secondo.c\""},
      {"a changed file counts as touched; branches in order of first appearance; a clash between two others is no warning", "f01.c", "/p/wt-mio", 0,
       "f01.c è toccato anche da: grande (in coda, 1 ora fa), dodici (pronto, adesso), tredici (fermo, adesso). "
       "Guarda cosa hanno fatto: git diff main...grande -- \"f01.c\""},
      {"the own branch's files are not reported back", "mio.c", "/p/wt-mio", 0, "Nessun altro ramo tocca mio.c."},
      {"an empty path", "", "/p/wt-mio", 0, "Nessun altro ramo tocca ."},
      {"the root itself followed by a slash leaves an empty path", "/p/wt-mio/", "/p/wt-mio", 0,
       "Nessun altro ramo tocca ."},
      {"120 seconds old", "src/a.c", "/p/wt-mio", 120, aC + attenzione},
      {"121 seconds old", "src/a.c", "/p/wt-mio", 121, MCP::assente},
      {"guard off", "src/a.c", "/q/spento/mio", 0, MCP::assente},
      {"outside every project", "src/a.c", "/tmp", 0, MCP::assente},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    EXPECT_EQ(MCP::file(caso.percorso, caso.cwd, registro(), aggiornato + caso.eta), caso.atteso);
  }
  EXPECT_EQ(MCP::file("src/a.c", "/p/wt-mio", std::nullopt, aggiornato), MCP::assente);
}

// The warning names the first other branch of the first prediction that
// holds both the own branch and the file; a prediction of the own branch
// alone names nobody.
TEST(File, AttenzioneSoloPerLaPrimaPrevisione) {
  Registro r = registro();
  auto& p = r.progetti["/p/progetto"];
  p.previsti = {{{"mio", "altro"}, {"z.h"}}, {{"mio"}, {"src/a.c"}}, {{"altro", "mio"}, {"src/a.c"}}};
  EXPECT_EQ(MCP::file("src/a.c", "/p/wt-mio", r, aggiornato),
            "src/a.c è toccato anche da: altro (al lavoro, 2 minuti fa). Guarda cosa hanno fatto: git diff "
            "main...altro -- \"src/a.c\"\nAttenzione: oggi il tuo ramo e  su questo file non si unirebbero.");
}

// The kept report answers as the report itself for every reading and
// folder, and a registry that grew old under it is judged again.
TEST(StatoRicordato, RispondeComeIlRapporto) {
  MCP::StatoRicordato ricordato;
  const std::optional<Registro> r = registro();
  Registro altro = *r;
  altro.progetti.begin()->second.coda = {"nuovo"};
  const std::optional<Registro> r2 = altro, nessuno;
  struct Caso {
    const char* nome;
    const std::optional<Registro>& registro;
    std::string cwd;
    double ora;
    unsigned long long versione;
  };
  const std::vector<Caso> casi = {
      {"first reading", r, "/p/wt-mio", aggiornato + 1, 1},
      {"the same again", r, "/p/wt-mio", aggiornato + 2, 1},
      {"another folder, another session", r, "/p/wt-altro", aggiornato + 2, 1},
      // The same reading, now two minutes old: no report from the cache.
      {"grown old", r, "/p/wt-altro", aggiornato + 121, 1},
      {"fresh again", r, "/p/wt-altro", aggiornato + 3, 1},
      {"a new reading", r2, "/p/wt-altro", aggiornato + 3, 2},
      {"no registry", nessuno, "/p/wt-altro", aggiornato + 3, 3},
      {"a folder of no project", r2, "/altrove", aggiornato + 3, 4},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(ricordato.stato(c.cwd, c.registro, c.ora, c.versione), MCP::stato(c.cwd, c.registro, c.ora));
  }
}

}  // namespace

