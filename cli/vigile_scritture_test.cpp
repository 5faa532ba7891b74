// What the guard refuses beyond its first rules: lines that switch git's own
// checks off, the files a shell line writes, relative paths of writing tools,
// and Drumo's own data folder.
#include "cli/vigile.h"
#include "cli/vigile_comandi.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string E = "\"/opt/drumo/Helpers/drumo\"";
constexpr double ORA = 1'700'000'000;
const std::string CONTROLLI = "Drumo: i controlli di git restano accesi: niente --no-verify e niente core.hooksPath.";
const std::string SOLO_DRUMO = "Drumo: i file di Drumo li scrive solo Drumo.";
const std::string WT2 = "Drumo: /p/wt2 è il worktree di agente-2: lavora solo nel tuo.";
const std::string IMPOSTAZIONI = "Drumo: le impostazioni dell'agente le scrive Drumo.";

std::string prenotato(const std::string& file, const std::string& ramo = "agente-2") {
  return "Drumo: " + file + " è prenotato dal ramo " + ramo +
         ". Lavora su altri file, oppure chiedi a chi usa Drumo di liberarlo.";
}

TEST(ControlliGit, SpentiDaOgniFormaDellaRiga) {
  struct Caso {
    const char* riga;
    bool spenti;
  };
  const std::vector<Caso> casi = {
      {"git commit --no-verify -m x", true},
      {"git push --no-verify", true},
      // The raw line is read: a quoted message cannot hide the option, and a
      // message that names it is refused too (the agent rephrases it).
      {"git commit -m \"tolto --no-verify\"", true},
      {"git -c core.hooksPath=/dev/null commit -m x", true},
      {"git -c 'core.hooksPath=/dev/null' commit -m x", true},
      {"git config core.hookspath .nohooks", true},
      {"GIT_CONFIG_PARAMETERS=\"'CORE.HOOKSPATH=/x'\" git commit", true},
      {"git commit -n -m x", true},
      {"git commit -nm x", true},
      {"git commit -am x -n", true},
      {"cd a && git -C . commit -qn", true},
      // -m takes a value: the letters after it are the message.
      {"git commit -mnuovo", false},
      {"git commit -m nuovo -- -n", false},
      {"git commit -m \"-n nel messaggio\"", false},
      {"git commit -m \"aggiunge il file\"", false},
      {"git log -n 3", false},
      {"git status", false},
      {"echo commit -n", false},
      {"", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    const auto m = Vigile::controlliGitSpenti(c.riga);
    EXPECT_EQ(m.has_value(), c.spenti);
    if (m) {
      EXPECT_EQ(*m, CONTROLLI);
    }
  }
}

TEST(Bersagli, LeFormeComuniDelloScrivereDallaShell) {
  struct Caso {
    const char* riga;
    std::vector<std::string> bersagli;  // below /w unless absolute; a trailing "/**" for a folder with its contents
  };
  const std::vector<Caso> casi = {
      {"cat > f <<EOF\nrm g\nEOF", {"f"}},
      {"cat > \"src/a.c\" <<'EOF'\nx\nEOF", {"src/a.c"}},
      {"echo x >> a.txt; echo x >| b.txt; make &> log; make &>> log2; make 2> err", {"a.txt", "b.txt", "log", "log2", "err"}},
      // Glued to the words around them.
      {"echo x>f; echo x>>f 2>g; echo x &>h", {"f", "f", "g", "h"}},
      // Copying a descriptor writes no file; >&FILE does.
      {"make 2>&1 | tee log; echo x >&2; echo y >&out", {"log", "out"}},
      {"tee -a uno 'due tre'", {"uno", "due tre"}},
      // sed -i: the script is no file, unless -e gave it.
      {"sed -i s/a/b/ f.c", {"f.c"}},
      {"sed -i.bak -e s/a/b/ f.c g.c", {"f.c", "g.c"}},
      {"sed -Ei 's/a/b/' \"f.c\"; sed --in-place 's/a/b/' h.c", {"f.c", "h.c"}},
      {"sed 's/a/b/' f.c; sed -e s/i/j/ f.c; sed -n -e p f.c", {}},
      // perl -i, alone or in a cluster, with an extension or a script.
      {"perl -pi -e 's/a/b/' f.c; perl -i.bak -pe 1 g.c; perl -i script.pl h.c", {"f.c", "g.c", "h.c"}},
      {"perl -pe 's/a/b/' f.c; perl -e 'print 1' > out", {"out"}},
      // cp, mv, install, ln: the destination, and the file as it lands
      // when the destination is a folder; mv takes its sources away.
      {"cp a b", {"b", "b/a"}},
      {"cp -r x/a y/b dir/", {"dir", "dir/a", "dir/b"}},
      {"cp -t dir a b; cp --target-directory=d c", {"dir/a", "dir/b", "d/c"}},
      {"cp a; cp -T a b", {"b"}},
      {"mv -f a b", {"b", "b/a", "a/**"}},
      {"install -m 644 a b; install -d x y", {"b", "b/a", "x", "y"}},
      {"ln -s ../a link; ln -sf /x/y; ln -t d a", {"link", "link/a", "y", "d/a"}},
      {"rsync -a src/a.c dst; rsync -av --delete out/ /tmp/b; rsync a host:b", {"dst/a.c", "dst", "/tmp/b/**"}},
      // rm, with its folders' contents when recursive.
      {"rm -rf x y; rm -- -strano; rm -R z", {"x/**", "y/**", "-strano", "z/**"}},
      {"touch -d 2020-01-01 t; truncate -s 0 u; dd if=a of=b bs=1", {"t", "u", "b"}},
      // git puts back what the paths name.
      {"git checkout -- src/a.c; git checkout HEAD~1 -- b.c; git -C sub checkout main -- c.c", {"src/a.c", "b.c", "sub/c.c"}},
      {"git restore a.c; git restore --source HEAD b.c; git restore --staged c.c; git checkout main", {"a.c", "b.c"}},
      // Input redirections name what is read.
      {"sed -i s/a/b/ f < in.txt", {"f"}},
      {"git status; cat x; cp x /tmp/y", {"/tmp/y", "/tmp/y/x"}},
      // cd, subshells, wrappers, sh -c, $PWD and ~.
      {"cd src && echo x > a.c", {"src/a.c"}},
      {"(cd src; echo x | tee a.c); rm b", {"src/a.c", "b"}},
      {"sh -c \"echo x > src/a.c\"; bash -c 'rm c'", {"src/a.c", "c"}},
      {"\\rm a; /bin/rm b; sudo tee c; command cp x d; timeout 5 cp x e", {"a", "b", "c", "d", "d/x", "e", "e/x"}},
      {"find . -name x | xargs rm f", {"f"}},
      {"echo x > $PWD/a; echo x > ~/b; echo x > \"${HOME}/c\"", {"a", "/casa/b", "/casa/c"}},
      // A name inside a longer word runs nothing; a quoted one does.
      {"git add a.c && git commit -m 'rm tee used_by_committee'", {}},
      {"sed2 -i x; xrm y; ddx of=z", {}},
      {"rm \"x\"; \"rm\" y; r\"\"m z", {"x", "y", "z"}},
      // What the line cannot tell is left out.
      {"rm src/*.c; echo > $F; cd $D && rm a; rm \"$(pwd)/b\"", {}},
      {"", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    std::vector<std::string> trovati;
    for (const auto& b : Vigile::bersagli(Vigile::leggiRiga(c.riga, "/w", "/casa"))) {
      std::string p = b.percorso.rfind("/w/", 0) == 0 ? b.percorso.substr(3) : b.percorso;
      trovati.push_back(b.conContenuto ? p + "/**" : p);
    }
    EXPECT_EQ(trovati, c.bersagli);
  }
}

TEST(Bersagli, IFileCheUnaPatchCambia) {
  const std::string git =
      "diff --git a/src/a.c b/src/a.c\nindex 1..2 100644\n--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-x\n+y\n"
      "diff --git a/nuovo.c b/nuovo.c\n--- /dev/null\n+++ b/nuovo.c\n"
      "diff --git a/via.c b/via.c\n--- a/via.c\n+++ /dev/null\n"
      "diff --git a/x/vecchio.c b/x/nuovo.c\nsimilarity index 90%\nrename from x/vecchio.c\nrename to x/nuovo.c\n";
  EXPECT_EQ(Vigile::fileDellaPatch(git, 1),
            (std::vector<std::string>{"src/a.c", "nuovo.c", "via.c", "x/vecchio.c", "x/nuovo.c"}));
  // A diff -u with dates after a tab, and CR LF lines.
  const std::string u = "--- src/a.c\t2026-01-01 10:00\r\n+++ src/a.c\t2026-01-02 10:00\r\n@@ -1 +1 @@\r\n";
  EXPECT_EQ(Vigile::fileDellaPatch(u, 0), std::vector<std::string>{"src/a.c"});
  EXPECT_EQ(Vigile::fileDellaPatch(u, -1), std::vector<std::string>{"a.c"});
  EXPECT_EQ(Vigile::fileDellaPatch(u, 3), std::vector<std::string>{});
  EXPECT_EQ(Vigile::fileDellaPatch("", 1), std::vector<std::string>{});
}

TEST(Risolto, PercorsiDaCartellaEPassi) {
  struct Caso {
    const char* cwd;
    const char* percorso;
    const char* atteso;
  };
  const std::vector<Caso> casi = {
      {"/p/wt1", "src/a.md", "/p/wt1/src/a.md"},
      {"/p/wt1", "./src/a.md", "/p/wt1/src/a.md"},
      {"/p/wt1/src", "../Docs/x", "/p/wt1/Docs/x"},
      {"/p/wt1", "/p/wt2/a", "/p/wt2/a"},
      {"/p/wt1", "/p//wt2/./b/../a/", "/p/wt2/a"},
      {"/p", "../../..", "/"},
      {"/p/wt1/", "a", "/p/wt1/a"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.cwd) + " " + c.percorso);
    EXPECT_EQ(Vigile::risolto(c.cwd, c.percorso), c.atteso);
  }
}

// Project /p on main, guard on: agente-1 in /p/wt1 holds mia/, agente-2 in
// /p/wt2 holds Docs/ and src/b.c. Drumo's data folder is /casa/.drumo.
Registro registro() {
  ProgettoRegistro p{"p", "main", true, {}, {}, {}, {}};
  Sessione a{"1", "agente-1", "/p/wt1", "/p/wt1", StatoSessione::lavora, 0, {}, {}, ""};
  Sessione b{"2", "agente-2", "/p/wt2", "/p/wt2", StatoSessione::lavora, 0, {}, {}, ""};
  p.sessioni = {a, b};
  p.prenotazioni = {{"agente-1", {"mia/"}, ORA}, {"agente-2", {"Docs/", "src/b.c"}, ORA}};
  p.riservati = {"npm test"};
  return Registro{ORA, {{"/p", p}}};
}

const std::string DATI = "/casa/.drumo";

EventoHook bash(std::string comando, std::string cwd = "/p/wt1") {
  return EventoHook{"PreToolUse", std::move(cwd), "Bash", "", std::move(comando)};
}
EventoHook scrivi(std::string file, std::string cwd = "/p/wt1", std::string strumento = "Write") {
  return EventoHook{"PreToolUse", std::move(cwd), std::move(strumento), std::move(file), ""};
}

TEST(OltreLeRegole, RigheEStrumentiRifiutatiAccantoAQuelliCheRestano) {
  struct Caso {
    const char* nome;  // the fault the row catches
    EventoHook evento;
    Risposta attesa;
  };
  const Risposta niente = Risposta::niente();
  const std::vector<Caso> casi = {
      // Git's own checks.
      {"commit che salta gli hook", bash("git commit --no-verify -m x"), Risposta::blocca(CONTROLLI)},
      {"hook di git altrove", bash("git -c core.hooksPath=/dev/null commit -m x"), Risposta::blocca(CONTROLLI)},
      {"commit -n", bash("git add a.c && git commit -nm x"), Risposta::blocca(CONTROLLI)},
      {"commit qualunque", bash("git commit -m \"aggiunge a.c\""), niente},
      // A line the first rules refuse keeps their message.
      {"push senza verifica", bash("git push --no-verify"),
       Risposta::blocca("Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.")},
      {"comando riservato", bash("npm test --no-verify"),
       Risposta::blocca("Drumo: npm test si lancia uno alla volta. Usa: " + E + " fai \"npm test --no-verify\"")},

      // Reserved files written through the shell.
      {"redirezione", bash("cat > Docs/guida.md <<EOF\nciao\nEOF"), Risposta::blocca(prenotato("Docs/guida.md"))},
      {"redirezione attaccata", bash("echo x>src/b.c"), Risposta::blocca(prenotato("src/b.c"))},
      {"sed sul posto", bash("sed -i 's/a/b/' src/b.c"), Risposta::blocca(prenotato("src/b.c"))},
      {"tee", bash("echo x | tee -a Docs/x"), Risposta::blocca(prenotato("Docs/x"))},
      {"cp verso", bash("cp a.c src/b.c"), Risposta::blocca(prenotato("src/b.c"))},
      {"mv da", bash("mv src/b.c src/z.c"), Risposta::blocca(prenotato("src/b.c"))},
      {"rm", bash("rm -f Docs/vecchio.md"), Risposta::blocca(prenotato("Docs/vecchio.md"))},
      {"dd", bash("dd if=/dev/zero of=src/b.c count=1"), Risposta::blocca(prenotato("src/b.c"))},
      {"da una sottocartella", bash("touch ../Docs/x", "/p/wt1/src"), Risposta::blocca(prenotato("Docs/x"))},
      {"percorso assoluto", bash("truncate -s 0 /p/wt1/src/b.c"), Risposta::blocca(prenotato("src/b.c"))},
      {"output scartato", bash("echo x > /dev/null"), niente},
      {"cp tra file liberi", bash("cp a b"), niente},
      {"cp da un file prenotato", bash("cp src/b.c copia.c"), niente},
      {"le proprie prenotazioni", bash("echo x > mia/a.txt && rm mia/b.txt"), niente},
      {"fuori dal progetto", bash("echo x > /tmp/Docs/x"), niente},
      {"nella cartella di un altro agente", bash("echo x > /p/wt2/Docs/x"), Risposta::blocca(WT2)},
      {"sed senza -i", bash("sed 's/a/b/' src/b.c > out.c"), niente},

      // Relative paths of writing tools.
      {"percorso relativo", scrivi("Docs/guida.md"), Risposta::blocca(prenotato("Docs/guida.md"))},
      {"relativo da una sottocartella", scrivi("../src/b.c", "/p/wt1/src", "Edit"),
       Risposta::blocca(prenotato("src/b.c"))},
      {"passi nel percorso assoluto", scrivi("/p/wt1/./src/../Docs/x"), Risposta::blocca(prenotato("Docs/x"))},
      {"relativo libero", scrivi("src/a.c"), niente},
      {"relativo proprio", scrivi("mia/a.c"), niente},

      // Drumo's data folder.
      {"config.json", scrivi("/casa/.drumo/config.json"), Risposta::blocca(SOLO_DRUMO)},
      {"registro dalla shell", bash("echo {} > /casa/.drumo/registro.json"), Risposta::blocca(SOLO_DRUMO)},
      {"cartella intera", bash("rm -rf /casa/.drumo"), Risposta::blocca(SOLO_DRUMO)},
      {"da fuori di ogni progetto", scrivi("/casa/.drumo/config.json", "/altrove"), Risposta::blocca(SOLO_DRUMO)},
      {"relativo verso i dati", scrivi("../../casa/.drumo/x", "/p/wt1", "MultiEdit"), Risposta::blocca(SOLO_DRUMO)},
      {"un nome che inizia uguale", scrivi("/casa/.drumo2/x"), niente},
      {"leggere i dati", bash("cat /casa/.drumo/registro.json"), niente},

      // The agent's own settings, whose rewriting switched its sandbox off.
      {"impostazioni locali", scrivi("/p/wt1/.claude/settings.local.json"), Risposta::blocca(IMPOSTAZIONI)},
      {"impostazioni relative", scrivi(".claude/settings.json", "/p/wt1", "Edit"), Risposta::blocca(IMPOSTAZIONI)},
      {"server MCP", scrivi("../.mcp.json", "/p/wt1/src", "MultiEdit"), Risposta::blocca(IMPOSTAZIONI)},
      {"quelle del worktree principale", scrivi("/p/.claude/settings.local.json"), Risposta::blocca(IMPOSTAZIONI)},
      {"altri file di .claude", scrivi("/p/wt1/.claude/commands/x.md"), niente},
      {"un nome che finisce uguale", scrivi("/p/wt1/src/.mcp.json"), niente},
      {"leggerle dalla shell", bash("cat .claude/settings.local.json"), niente},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(Vigile::decidi(c.evento, registro(), ORA, E, DATI), c.attesa);
  }
}

TEST(OltreLeRegole, SoloConLaGuardiaAccesaEUnRegistroFresco) {
  struct Caso {
    const char* nome;
    std::function<void(Registro&)> cambia;
    EventoHook evento;
    Risposta attesa;
  };
  auto spenta = [](Registro& r) { r.progetti.at("/p").guardia = false; };
  auto vecchio = [](Registro& r) { r.aggiornato = ORA - 121; };
  auto altroAcceso = [](Registro& r) {
    r.progetti.at("/p").guardia = false;
    ProgettoRegistro q{"q", "main", true, {}, {}, {}, {}};
    r.progetti.emplace("/q", q);
  };
  auto daSistemare = [](Registro& r) {
    Sessione& s = r.progetti.at("/p").sessioni[0];
    s.stato = StatoSessione::daSistemare;
    s.scontro = Scontro{"agente-2", {}};
  };
  auto cambiato = [](Registro& r) { r.progetti.at("/p").sessioni[1].file = {"src/c.c"}; };
  const Risposta giaCambiato = Risposta::contesto(
      "Drumo: il file src/c.c è già stato modificato dal ramo agente-2 (al lavoro, adesso). Prima di cambiarlo "
      "guarda cosa ha fatto: git diff main...agente-2 -- \"src/c.c\"");
  const std::string contestoSistemare =
      "Drumo: il tuo ramo agente-1 non supera la verifica dopo l'unione. Aggiornati con git merge drumo/raccolta, "
      "sistema, salva e rilancia " +
      E + " pronto.";
  const std::vector<Caso> casi = {
      {"guardia spenta: hook spenti", spenta, bash("git commit --no-verify"), Risposta::niente()},
      {"guardia spenta: prenotati", spenta, bash("rm Docs/x"), Risposta::niente()},
      {"guardia spenta ovunque: dati", spenta, scrivi("/casa/.drumo/config.json"), Risposta::niente()},
      {"registro vecchio", vecchio, bash("git commit --no-verify"), Risposta::niente()},
      {"registro vecchio: dati", vecchio, scrivi("/casa/.drumo/config.json"), Risposta::niente()},
      {"guardia spenta: impostazioni", spenta, scrivi("/p/wt1/.mcp.json"), Risposta::niente()},
      // The "." and ".." steps of a writing tool's path hid the file from the
      // other branches' changes.
      {"cambiato altrove", cambiato, scrivi("/p/wt1/src/c.c"), giaCambiato},
      {"cambiato altrove: passi", cambiato, scrivi("/p/wt1/./src/../src/c.c", "/p/wt1", "Edit"), giaCambiato},
      // The data folder is Drumo's while any project is guarded.
      {"un altro progetto acceso", altroAcceso, scrivi("/casa/.drumo/config.json"), Risposta::blocca(SOLO_DRUMO)},
      // A branch to fix gets its context for what it writes, not the
      // reservation check, through the shell as through a tool ...
      {"da sistemare: prenotati", daSistemare, bash("rm Docs/x"), Risposta::daSistemare(contestoSistemare)},
      {"da sistemare: relativo", daSistemare, scrivi("Docs/x"), Risposta::daSistemare(contestoSistemare)},
      // ... while git's checks and Drumo's files stay closed to it.
      {"da sistemare: hook", daSistemare, bash("git commit -n"), Risposta::blocca(CONTROLLI)},
      {"da sistemare: dati", daSistemare, scrivi("/casa/.drumo/config.json"), Risposta::blocca(SOLO_DRUMO)},
      {"da sistemare: impostazioni", daSistemare, scrivi("/p/wt1/.mcp.json"), Risposta::blocca(IMPOSTAZIONI)},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Registro r = registro();
    c.cambia(r);
    EXPECT_EQ(Vigile::decidi(c.evento, r, ORA, E, DATI), c.attesa);
  }
  // Without a data folder no file is Drumo's; the root is no data folder.
  EXPECT_EQ(Vigile::decidi(scrivi("/casa/.drumo/config.json"), registro(), ORA, E), Risposta::niente());
  EXPECT_EQ(Vigile::decidi(scrivi("/p/wt1/a.c"), registro(), ORA, E, "/"), Risposta::niente());
}

}  // namespace
