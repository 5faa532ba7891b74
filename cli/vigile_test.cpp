#include "cli/vigile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string E = "\"/Applications/Drumo.app/Contents/Helpers/drumo\"";
constexpr double ORA = 1'700'000'000;

Sessione sessione(std::string ramo, std::string radice, StatoSessione stato, std::vector<std::string> file,
                  std::vector<std::string> sporchi = {}, int64_t eta = 0) {
  Sessione s{"id-" + ramo, ramo, radice, radice, stato, eta, std::move(file), std::move(sporchi), ""};
  s.testa = "testa-" + ramo;
  return s;
}

// One watched project /p on trunk main: the agent agente-1 works in /p/wt1,
// agente-2 in /p/wt2 has changed src/b.md and has src/c.md uncommitted,
// agente-9 is already merged.
Registro registroDiBase() {
  ProgettoRegistro p{"p", "main", true, {}, {}, {}, {}};
  p.sessioni = {
      sessione("agente-1", "/p/wt1", StatoSessione::lavora, {"src/a.md"}),
      sessione("agente-2", "/p/wt2", StatoSessione::lavora, {"src/b.md"}, {"src/c.md"}, 150),
      sessione("agente-9", "/p/wt9", StatoSessione::unito, {"src/z.md"}),
  };
  return Registro{ORA, {{"/p", p}}};
}

ProgettoRegistro& p(Registro& r) { return r.progetti.at("/p"); }
Sessione& mia(Registro& r) { return p(r).sessioni[0]; }

EventoHook evento(std::string nome, std::string cwd, std::string strumento = "", std::string file = "",
                  std::string comando = "") {
  return EventoHook{nome, cwd, strumento, file, comando};
}
EventoHook modifica(std::string file, std::string cwd = "/p/wt1") {
  return evento("PreToolUse", cwd, "Edit", file);
}
EventoHook bash(std::string comando, std::string cwd = "/p/wt1") {
  return evento("PreToolUse", cwd, "Bash", "", comando);
}
EventoHook stop(std::optional<std::string> inizio, std::optional<std::string> ora = std::nullopt,
                std::string cwd = "/p/wt1") {
  EventoHook e = evento("Stop", cwd);
  e.testaAllInizio = inizio;
  e.testaOra = ora;
  return e;
}

const std::string PRIMA_RIGA =
    "Drumo tiene d'occhio questo progetto. Non unire e non fare push: quando hai finito e salvato tutto, lancia " + E +
    " pronto \"cosa hai fatto\".";
const std::string PUSH = "Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.";
const std::string BUDGET =
    "Drumo: oggi gli agenti su questo progetto hanno speso $12.50, il tetto è $10.00. Fermati qui: salva il lavoro "
    "con git commit e lancia " +
    E + " pronto \"cosa hai fatto\", oppure chiedi a chi usa Drumo di alzare il tetto.";
const std::string NON_DICHIARATI = "Drumo: hai commit non ancora dichiarati su agente-1. Se hai finito lancia " + E +
                                   " pronto \"cosa hai fatto\", altrimenti prosegui.";
std::string unoAllaVolta(const std::string& r, const std::string& mostrato) {
  return "Drumo: " + r + " si lancia uno alla volta. Usa: " + E + " fai \"" + mostrato + "\"";
}
const std::string GIA_B =
    "Drumo: il file src/b.md è già stato modificato dal ramo agente-2 (al lavoro, 2 minuti fa). Prima di cambiarlo "
    "guarda cosa ha fatto: git diff main...agente-2 -- \"src/b.md\"";

void fuoriBudget(Registro& r) {
  p(r).budget = 10;
  p(r).spesaOggi = 12.5;
}

struct Caso {
  const char* nome;  // the fault the row catches
  std::function<void(Registro&)> cambia;
  EventoHook evento;
  Risposta attesa;
};

void controlla(const std::vector<Caso>& casi) {
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    Registro r = registroDiBase();
    if (c.cambia) c.cambia(r);
    EXPECT_EQ(Vigile::decidi(c.evento, r, ORA, E), c.attesa);
  }
}

const auto nulla = [](Registro&) {};

TEST(Decidi, SiFidaSoloDiUnRegistroFrescoDiUnProgettoSorvegliato) {
  const Risposta inizio = Risposta::contesto(PRIMA_RIGA + "\nagente-2 (al lavoro): src/b.md, src/c.md");
  const EventoHook ev = evento("SessionStart", "/p/wt1");
  controlla({
      {"a registry exactly two minutes old is trusted", [](Registro& r) { r.aggiornato = ORA - 120; }, ev, inizio},
      {"one second older is not", [](Registro& r) { r.aggiornato = ORA - 121; }, ev, Risposta::niente()},
      {"five seconds in the future is clock skew, trusted", [](Registro& r) { r.aggiornato = ORA + 5; }, ev, inizio},
      {"six seconds in the future is not", [](Registro& r) { r.aggiornato = ORA + 6; }, ev, Risposta::niente()},
      {"a folder outside every project", nulla, evento("SessionStart", "/altro"), Risposta::niente()},
      {"a common prefix is not a folder below", nulla, evento("SessionStart", "/p2"), Risposta::niente()},
      {"the guard is off", [](Registro& r) { p(r).guardia = false; }, ev, Risposta::niente()},
  });
  EXPECT_EQ(Vigile::decidi(ev, std::nullopt, ORA, E), Risposta::niente());
}

TEST(Decidi, TrovaProgettoESessioneDallaCartellaPiuLunga) {
  Registro r = registroDiBase();
  // A second project whose further folder lies inside agente-1's worktree.
  ProgettoRegistro q{"q", "main", true, {}, {}, {}, {}};
  q.cartelle = {"/p/wt1/vendor", "/p/wt1/vendor/lib"};
  r.progetti["/q"] = q;
  // A project whose main folder is itself a session's root.
  ProgettoRegistro m{"m", "main", true, {sessione("tronco", "/m", StatoSessione::lavora, {})}, {}, {}, {}};
  r.progetti["/m"] = m;

  struct Riga {
    std::string per;
    std::optional<Vigile::Luogo> atteso;
  };
  const std::vector<Riga> righe = {
      {"/p/wt1", Vigile::Luogo{"/p", mia(r)}},
      {"/p/wt1/src/x", Vigile::Luogo{"/p", mia(r)}},
      {"/p", Vigile::Luogo{"/p", std::nullopt}},
      {"/p/altro", Vigile::Luogo{"/p", std::nullopt}},
      // The longer further folder of another project beats the session's root.
      {"/p/wt1/vendor/lib/x", Vigile::Luogo{"/q", std::nullopt}},
      // A session met before the project key wins the tie of equal length.
      {"/m/src", Vigile::Luogo{"/m", r.progetti.at("/m").sessioni[0]}},
      {"/p/wt10", Vigile::Luogo{"/p", std::nullopt}},
      {"/pp", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& riga : righe) {
    SCOPED_TRACE(riga.per);
    EXPECT_EQ(Vigile::progetto(riga.per, r), riga.atteso);
  }
  // In the further folder the agent has no session, so a stop is not its business.
  EXPECT_EQ(Vigile::decidi(stop(std::nullopt, std::nullopt, "/p/wt1/vendor/lib"), r, ORA, E), Risposta::niente());
  EXPECT_EQ(Vigile::decidi(stop(std::nullopt, std::nullopt, "/p/wt1/src"), r, ORA, E),
            Risposta::blocca(NON_DICHIARATI));
}

TEST(Decidi, UnRamoCheNonSiUnisceVaSistematoPrima) {
  const std::string conflitto =
      "Drumo: il tuo ramo agente-1 non si unisce. Si scontra con agente-2 su: a.md, b.md. Aggiornati con git merge "
      "drumo/raccolta, sistema i conflitti, salva e rilancia " +
      E + " pronto.";
  const std::string verifica =
      "Drumo: il tuo ramo agente-1 non supera la verifica dopo l'unione. Aggiornati con git merge drumo/raccolta, "
      "sistema, salva e rilancia " +
      E + " pronto.";
  auto daSistemare = [](std::vector<std::string> file) {
    return [file](Registro& r) {
      mia(r).stato = StatoSessione::daSistemare;
      mia(r).scontro = Scontro{"agente-2", file};
      p(r).prenotazioni = {{"agente-2", {"src/"}, ORA}};
      fuoriBudget(r);
    };
  };
  controlla({
      {"conflicting files are named, before reservations and budget", daSistemare({"a.md", "b.md"}),
       modifica("/p/wt1/src/x.md"), Risposta::daSistemare(conflitto)},
      {"an empty list means the verification failed", daSistemare({}), modifica("/p/wt1/src/x.md"),
       Risposta::daSistemare(verifica)},
      {"any tool gets it, not only writing ones", daSistemare({}), evento("PreToolUse", "/p/wt1", "Read"),
       Risposta::daSistemare(verifica)},
      {"a harmless shell command gets it", daSistemare({}), bash("ls"), Risposta::daSistemare(verifica)},
      {"a push is still refused", daSistemare({}), bash("git push"), Risposta::blocca(PUSH)},
      {"without a clash the state alone says nothing",
       [](Registro& r) { mia(r).stato = StatoSessione::daSistemare; }, modifica("/p/wt1/src/x.md"),
       Risposta::niente()},
      {"only before a tool runs", daSistemare({}), evento("SessionStart", "/p/wt1"),
       Risposta::contesto(PRIMA_RIGA + "\nagente-2 (al lavoro): src/b.md, src/c.md")},
  });
}

TEST(Decidi, SalutaLaSessioneConCioCheToccanoGliAltriRami) {
  const EventoHook ev = evento("SessionStart", "/p/wt1");
  controlla({
      {"alone in the project: only the first line",
       [](Registro& r) { p(r).sessioni.resize(1); }, ev, Risposta::contesto(PRIMA_RIGA)},
      {"ten names: the first eight and how many more",
       [](Registro& r) {
         auto& s = p(r).sessioni[1];
         s.file = {"j", "i", "h", "g", "f", "e", "d"};
         s.sporchi = {"c", "b", "a", "a", "d"};
       },
       ev, Risposta::contesto(PRIMA_RIGA + "\nagente-2 (al lavoro): a, b, c, d, e, f, g, h e altri 2")},
      {"exactly eight names: no tail",
       [](Registro& r) {
         auto& s = p(r).sessioni[1];
         s.file = {"1", "2", "3", "4", "5", "6", "7", "8"};
         s.sporchi = {};
       },
       ev, Risposta::contesto(PRIMA_RIGA + "\nagente-2 (al lavoro): 1, 2, 3, 4, 5, 6, 7, 8")},
      {"a second session of a branch is skipped even when the first has nothing",
       [](Registro& r) {
         p(r).sessioni[1].file = {};
         p(r).sessioni[1].sporchi = {};
         p(r).sessioni.push_back(sessione("agente-2", "/p/wt2b", StatoSessione::fermo, {"x"}));
         p(r).sessioni.push_back(sessione("agente-3", "/p/wt3", StatoSessione::inCoda, {"y"}));
       },
       ev, Risposta::contesto(PRIMA_RIGA + "\nagente-3 (in coda): y")},
      {"the own branch in another folder is not another session",
       [](Registro& r) { p(r).sessioni.push_back(sessione("agente-1", "/p/wt1b", StatoSessione::lavora, {"q"})); },
       ev, Risposta::contesto(PRIMA_RIGA + "\nagente-2 (al lavoro): src/b.md, src/c.md")},
      {"without an own session every unmerged session is another",
       nulla, evento("SessionStart", "/p"),
       Risposta::contesto(PRIMA_RIGA + "\nagente-1 (al lavoro): src/a.md\nagente-2 (al lavoro): src/b.md, src/c.md")},
  });
}

TEST(Decidi, AvvisaORifiutaPrimaCheUnFileSiaScritto) {
  const std::string prenotato =
      "Drumo: src/x.md è prenotato dal ramo agente-2. Lavora su altri file, oppure chiedi a chi usa Drumo di "
      "liberarlo.";
  const std::string previsto =
      "Drumo: su src/p.md il tuo ramo e agente-3 si scontrano già: oggi l'unione fallirebbe. Guarda cosa ha fatto e "
      "adattati alle sue righe: git diff main...agente-3 -- \"src/p.md\"";
  const std::string remoto =
      "Drumo: il file src/b.md è già stato modificato dal ramo agente-2 (al lavoro, 2 minuti fa, su Anna). Prima "
      "di cambiarlo guarda cosa ha fatto: git fetch, poi git diff main...origin/agente-2 -- \"src/b.md\"";
  controlla({
      {"a clean file", nulla, modifica("/p/wt1/src/x.md"), Risposta::niente()},
      {"outside the agent's own folder", [](Registro& r) { p(r).prenotazioni = {{"agente-2", {"x.md"}, ORA}}; },
       modifica("/p/other/x.md"), Risposta::niente()},
      {"the folder itself is not a file below it", fuoriBudget, modifica("/p/wt1"), Risposta::niente()},
      {"a sibling folder with a common prefix", fuoriBudget, modifica("/p/wt10/a"), Risposta::niente()},
      {"over budget in a separate worktree", fuoriBudget, modifica("/p/wt1/src/x.md"), Risposta::blocca(BUDGET)},
      {"over budget in the project's main folder is exempt", fuoriBudget, modifica("/p/src/b.md", "/p/sub"),
       Risposta::contesto(
           "Drumo: il file src/b.md è già stato modificato dal ramo agente-2 (al lavoro, 2 minuti fa). Prima di "
           "cambiarlo guarda cosa ha fatto: git diff main...agente-2 -- \"src/b.md\"")},
      {"spending exactly the limit is not over it",
       [](Registro& r) {
         p(r).budget = 10;
         p(r).spesaOggi = 10;
       },
       modifica("/p/wt1/src/x.md"), Risposta::niente()},
      {"a file reserved by another branch", [](Registro& r) { p(r).prenotazioni = {{"agente-2", {"src/x.md"}, ORA}}; },
       modifica("/p/wt1/src/x.md"), Risposta::blocca(prenotato)},
      {"a folder reserved by another branch covers the file",
       [](Registro& r) { p(r).prenotazioni = {{"agente-2", {"src/"}, ORA}}; }, modifica("/p/wt1/src/x.md"),
       Risposta::blocca(prenotato)},
      {"the own branch's reservation never blocks",
       [](Registro& r) { p(r).prenotazioni = {{"agente-1", {"src/x.md"}, ORA}}; }, modifica("/p/wt1/src/x.md"),
       Risposta::niente()},
      {"budget comes before reservations",
       [](Registro& r) {
         fuoriBudget(r);
         p(r).prenotazioni = {{"agente-2", {"src/x.md"}, ORA}};
       },
       modifica("/p/wt1/src/x.md"), Risposta::blocca(BUDGET)},
      {"a predicted clash names the first other branch",
       [](Registro& r) { p(r).previsti = {{{"agente-1", "agente-3", "agente-4"}, {"src/p.md"}}}; },
       modifica("/p/wt1/src/p.md"), Risposta::contesto(previsto)},
      {"reservations come before predictions",
       [](Registro& r) {
         p(r).previsti = {{{"agente-1", "agente-3"}, {"src/x.md"}}};
         p(r).prenotazioni = {{"agente-2", {"src/x.md"}, ORA}};
       },
       modifica("/p/wt1/src/x.md"), Risposta::blocca(prenotato)},
      {"a prediction without another branch ends the predictions, not the checks",
       [](Registro& r) {
         p(r).previsti = {{{"agente-1"}, {"src/b.md"}}, {{"agente-1", "agente-3"}, {"src/b.md"}}};
       },
       modifica("/p/wt1/src/b.md"), Risposta::contesto(GIA_B)},
      {"a prediction that does not list the own branch is not ours",
       [](Registro& r) { p(r).previsti = {{{"agente-2", "agente-3"}, {"src/p.md"}}}; },
       modifica("/p/wt1/src/p.md"), Risposta::niente()},
      {"already changed by another branch", nulla, modifica("/p/wt1/src/b.md"), Risposta::contesto(GIA_B)},
      {"uncommitted in another session counts too", nulla, modifica("/p/wt1/src/c.md"),
       Risposta::contesto(
           "Drumo: il file src/c.md è già stato modificato dal ramo agente-2 (al lavoro, 2 minuti fa). Prima di "
           "cambiarlo guarda cosa ha fatto: git diff main...agente-2 -- \"src/c.md\"")},
      {"a session on another Mac: fetch first and compare with origin",
       [](Registro& r) { p(r).sessioni[1].remoto = "Anna"; }, modifica("/p/wt1/src/b.md"),
       Risposta::contesto(remoto)},
      {"a merged session is history", nulla, modifica("/p/wt1/src/z.md"), Risposta::niente()},
      {"the own branch's file", nulla, modifica("/p/wt1/src/a.md"), Risposta::niente()},
      {"without an own session the further folder that holds the file is the root",
       [](Registro& r) { p(r).cartelle = {"/extra", "/extra/lib"}; }, modifica("/extra/lib/src/b.md", "/extra"),
       Risposta::contesto(GIA_B)},
      {"without an own session every branch's reservation blocks",
       [](Registro& r) { p(r).prenotazioni = {{"agente-1", {"src/x.md"}, ORA}}; }, modifica("/p/src/x.md", "/p"),
       Risposta::blocca("Drumo: src/x.md è prenotato dal ramo agente-1. Lavora su altri file, oppure chiedi a chi "
                        "usa Drumo di liberarlo.")},
      {"tool names compare exactly", nulla, evento("PreToolUse", "/p/wt1", "edit", "/p/wt1/src/b.md"),
       Risposta::niente()},
      {"every writing tool is checked", nulla, evento("PreToolUse", "/p/wt1", "NotebookEdit", "/p/wt1/src/b.md"),
       Risposta::contesto(GIA_B)},
      {"a tool that does not write", nulla, evento("PreToolUse", "/p/wt1", "Read", "/p/wt1/src/b.md"),
       Risposta::niente()},
  });
}

TEST(Decidi, SorvegliaIComandiShell) {
  const std::string unione = "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + E +
                             " pronto \"cosa hai fatto\"";
  auto riservati = [](Registro& r) { p(r).riservati = {"npm test", "make"}; };
  const std::string lungo160 = "make " + std::string(155, 'x');
  controlla({
      {"an ordinary command", riservati, bash("ls -la"), Risposta::niente()},
      {"a merge", nulla, bash("git merge agente-2"), Risposta::blocca(unione)},
      {"dangerous beats reserved", riservati, bash("make && git push"), Risposta::blocca(PUSH)},
      {"dangerous beats the budget", fuoriBudget, bash("git push"), Risposta::blocca(PUSH)},
      {"over budget in a worktree", fuoriBudget, bash("npm test"), Risposta::blocca(BUDGET)},
      {"over budget the program itself may run", fuoriBudget, bash(E + " pronto \"fatto\""), Risposta::niente()},
      {"over budget in the main folder is exempt",
       [&](Registro& r) {
         fuoriBudget(r);
         riservati(r);
       },
       bash("npm test", "/p"), Risposta::blocca(unoAllaVolta("npm test", "npm test"))},
      {"a reserved command is shown as typed", riservati, bash("cd app && npm test -- --watch"),
       Risposta::blocca(unoAllaVolta("npm test", "cd app && npm test -- --watch"))},
      {"blanks and line breaks at the ends are trimmed", riservati, bash(" \n\tmake -j4 \n"),
       Risposta::blocca(unoAllaVolta("make", "make -j4"))},
      {"Unicode blanks at the ends are trimmed too", riservati, bash("make -j4\u2028\u00a0"),
       Risposta::blocca(unoAllaVolta("make", "make -j4"))},
      {"a quote in the command: the entry is shown", riservati, bash("make MSG=\"x\""),
       Risposta::blocca(unoAllaVolta("make", "make"))},
      {"a line feed inside: the entry is shown", riservati, bash("make\nls"),
       Risposta::blocca(unoAllaVolta("make", "make"))},
      {"160 characters are shown", riservati, bash(lungo160), Risposta::blocca(unoAllaVolta("make", lungo160))},
      {"161 are not", riservati, bash(lungo160 + "y"), Risposta::blocca(unoAllaVolta("make", "make"))},
      {"characters, not bytes, are counted", riservati, bash("make " + std::string(145, 'x') + "èèèèèèèèèè"),
       Risposta::blocca(unoAllaVolta("make", "make " + std::string(145, 'x') + "èèèèèèèèèè"))},
      {"the shell tool's name compares exactly", nulla, evento("PreToolUse", "/p/wt1", "bash", "", "git push"),
       Risposta::niente()},
  });
}

TEST(Decidi, FermaUnAgenteCheLasciaCommitNonDichiarati) {
  auto stato = [](StatoSessione s) { return [s](Registro& r) { mia(r).stato = s; }; };
  // A stop after a commit to "nuova", with the branch declared at `testa`.
  auto dichiarato = [](std::string testa, std::string ora = "nuova") {
    EventoHook e = stop("testa-agente-1", ora);
    e.testaDichiarata = testa;
    return e;
  };
  EventoHook attivo = stop(std::nullopt);
  attivo.stopAttivo = true;
  controlla({
      {"nothing remembered from the start", nulla, stop(std::nullopt), Risposta::blocca(NON_DICHIARATI)},
      {"an empty remembered head", nulla, stop(""), Risposta::blocca(NON_DICHIARATI)},
      {"commits made since the start", nulla, stop("vecchia", "nuova"), Risposta::blocca(NON_DICHIARATI)},
      {"no commit since the start", nulla, stop("testa-agente-1", "testa-agente-1"), Risposta::niente()},
      // Commits of an earlier session the registry has not seen yet: this
      // session made none.
      {"no commit since the start, registry behind", nulla, stop("nuova", "nuova"), Risposta::niente()},
      {"head unreadable now: the registry's head differs", nulla, stop("vecchia", ""),
       Risposta::blocca(NON_DICHIARATI)},
      {"head unreadable now: the registry's head is the same", nulla, stop("testa-agente-1", ""),
       Risposta::niente()},
      {"head absent now: the registry's head", nulla, stop("testa-agente-1"), Risposta::niente()},
      {"already continuing after a block", nulla, attivo, Risposta::niente()},
      {"idle sessions count", stato(StatoSessione::fermo), stop(std::nullopt), Risposta::blocca(NON_DICHIARATI)},
      {"a declared branch may stop", stato(StatoSessione::pronto), stop(std::nullopt), Risposta::niente()},
      {"a queued branch may stop", stato(StatoSessione::inCoda), stop(std::nullopt), Risposta::niente()},
      {"nothing changed on the branch", [](Registro& r) { mia(r).file = {}; }, stop(std::nullopt),
       Risposta::niente()},
      {"on the trunk", [](Registro& r) { mia(r).ramo = "main"; }, stop(std::nullopt), Risposta::niente()},
      // The application has not seen the commit: the registry's empty list and
      // its state are of the head before it.
      {"a first commit the registry has not seen", [](Registro& r) { mia(r).file = {}; },
       stop("testa-agente-1", "nuova"), Risposta::blocca(NON_DICHIARATI)},
      {"a first commit, the start never seen", [](Registro& r) { mia(r).file = {}; }, stop(std::nullopt, "nuova"),
       Risposta::blocca(NON_DICHIARATI)},
      {"a commit after the branch was merged", stato(StatoSessione::unito), stop("testa-agente-1", "nuova"),
       Risposta::blocca(NON_DICHIARATI)},
      {"a commit after the declaration", stato(StatoSessione::pronto), stop("testa-agente-1", "nuova"),
       Risposta::blocca(NON_DICHIARATI)},
      {"declared at the new head", [](Registro& r) { mia(r).file = {}; }, dichiarato("nuova"), Risposta::niente()},
      {"declared at an older head", [](Registro& r) { mia(r).file = {}; }, dichiarato("testa-agente-1"),
       Risposta::blocca(NON_DICHIARATI)},
      {"declared without a head", nulla, dichiarato(""), Risposta::niente()},
      {"declared after the registry's view", nulla, dichiarato("testa-agente-1", "testa-agente-1"),
       Risposta::niente()},
      {"a registry that knows no head: as before", [](Registro& r) { mia(r).testa = ""; mia(r).file = {}; },
       stop("vecchia", "nuova"), Risposta::niente()},
      {"no own session", nulla, stop(std::nullopt, std::nullopt, "/p"), Risposta::niente()},
      {"an event the guard does not know", nulla, evento("UserPromptSubmit", "/p/wt1"), Risposta::niente()},
  });
}

}  // namespace
