#include "cli/guardia_git.h"

#include <gtest/gtest.h>

namespace {

const double ora = 1'000'000;
const std::string drumo = "\"/app/Helpers/drumo\"";
const std::string seSeiTu = " Se sei tu e non un agente: DRUMO_IO=1 davanti al comando.";
const std::string push = "Drumo: niente push da qui. Il tronco lo muove chi usa Drumo." + seSeiTu;
std::string unione() {
  return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + drumo +
         " pronto \"cosa hai fatto\". L'unione è rimasta a metà: annullala con git merge --abort." + seSeiTu;
}
std::string prenotato(const std::string& percorso, const std::string& ramo) {
  return "Drumo: " + percorso + " è prenotato dal ramo " + ramo + ". Toglilo dal commit: git restore --staged \"" +
         percorso + "\"." + seSeiTu;
}

// A watched project /p, agent agente-1 in /p/wt; agente-2 holds the folder
// src/ and agente-1 its own file doc.md and folder doc/.
Registro registroDi(double aggiornato = ora, bool guardia = true) {
  ProgettoRegistro p;
  p.nome = "p";
  p.tronco = "main";
  p.guardia = guardia;
  Sessione s;
  s.id = "s1";
  s.ramo = "agente-1";
  s.cartella = "/p/wt";
  s.radice = "/p/wt";
  p.sessioni = {s};
  p.prenotazioni = {{"agente-1", {"doc.md", "doc/"}, ora}, {"agente-2", {"src/"}, ora}};
  return {aggiornato, {{"/p", p}}};
}

TEST(GuardiaGitDecidi, Tabella) {
  const std::string a = "aaaa", b = "bbbb";
  struct Caso {
    const char* nome;
    std::string hook;
    std::string progetto = "/p";
    std::vector<std::string> inScena = {};
    std::optional<Registro> registro = registroDi();
    bool io = false;
    GuardiaGit::Unione unione = {};
    std::optional<std::string> atteso = std::nullopt;
  };
  const std::vector<Caso> casi = {
      {.nome = "push rifiutato", .hook = "pre-push", .atteso = push},
      {.nome = "nessun registro: tutto passa", .hook = "pre-push", .registro = std::nullopt},
      {.nome = "DRUMO_IO=1 passa", .hook = "pre-push", .io = true},
      // The limit is inclusive: a registry exactly 120 s old still guards.
      {.nome = "registro di 120 s: vale", .hook = "pre-push", .registro = registroDi(ora - 120), .atteso = push},
      {.nome = "registro di 121 s: scaduto", .hook = "pre-push", .registro = registroDi(ora - 121)},
      {.nome = "fuori da ogni progetto", .hook = "pre-push", .progetto = ""},
      {.nome = "progetto che il registro non ha", .hook = "pre-push", .progetto = "/p2"},
      {.nome = "guardia spenta", .hook = "pre-push", .registro = registroDi(ora, false)},
      {.nome = "unione di un altro ramo", .hook = "pre-merge-commit", .unione = {{b}, a}, .atteso = unione()},
      {.nome = "unione della raccolta", .hook = "pre-merge-commit", .unione = {{a}, a}},
      // An octopus with the collection branch still brings in another branch.
      {.nome = "polpo con la raccolta", .hook = "pre-merge-commit", .unione = {{a, b}, a}, .atteso = unione()},
      {.nome = "raccolta due volte", .hook = "pre-merge-commit", .unione = {{a, a}, a}},
      // No collection branch: an empty commit must not match an empty list.
      {.nome = "senza raccolta", .hook = "pre-merge-commit", .unione = {{b}, ""}, .atteso = unione()},
      {.nome = "nulla da unire", .hook = "pre-merge-commit", .unione = {{}, a}, .atteso = unione()},
      {.nome = "nulla da unire né raccolta", .hook = "pre-merge-commit", .atteso = unione()},
      {.nome = "unione con DRUMO_IO=1", .hook = "pre-merge-commit", .io = true, .unione = {{b}, ""}},
      {.nome = "commit del proprio lavoro", .hook = "pre-commit", .inScena = {"a.c", "doc.md", "doc/x.md"}},
      // The first held path in staged order is named, whatever follows.
      {.nome = "commit dentro una cartella prenotata", .hook = "pre-commit",
       .inScena = {"a.c", "src/x/y.c", "src/z.c"}, .atteso = prenotato("src/x/y.c", "agente-2")},
      {.nome = "la cartella stessa è coperta", .hook = "pre-commit",
       .inScena = {"src/"}, .atteso = prenotato("src/", "agente-2")},
      {.nome = "prefisso senza barra non è coperto", .hook = "pre-commit", .inScena = {"srcx/a.c", "src"}},
      {.nome = "commit con registro scaduto", .hook = "pre-commit",
       .inScena = {"src/a.c"}, .registro = registroDi(ora - 121)},
      // Concluding a merge of the collection: its files are other branches'
      // merged work, and only what the branch adds to it is checked.
      {.nome = "conclusione dell'unione della raccolta", .hook = "pre-commit",
       .inScena = {"a.c", "src/x/y.c"}, .unione = {{a}, a, {"a.c"}}},
      {.nome = "conclusione con un file prenotato in più", .hook = "pre-commit",
       .inScena = {"a.c", "src/x/y.c", "src/z.c"}, .unione = {{a}, a, {"a.c", "src/z.c"}},
       .atteso = prenotato("src/z.c", "agente-2")},
      // A merge that stopped on conflicts ends with git commit, not through
      // pre-merge-commit: it is still a merge the agent may not make.
      {.nome = "conclusione di un'altra unione", .hook = "pre-commit",
       .inScena = {"a.c", "src/x/y.c"}, .unione = {{b}, a}, .atteso = unione()},
      {.nome = "conclusione di un polpo con la raccolta", .hook = "pre-commit", .inScena = {"a.c"},
       .unione = {{a, b}, a}, .atteso = unione()},
      {.nome = "altro hook", .hook = "post-commit", .inScena = {"src/a.c"}},
      {.nome = "nessun nome", .hook = ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The hook's own branch is the agent's: reservations of agente-1 never refuse it.
    EXPECT_EQ(GuardiaGit::decidi(c.hook, c.progetto, "agente-1", c.inScena, c.registro, ora, c.io, drumo, c.unione), c.atteso);
  }
  // The same commit, seen from the holder's branch, passes.
  EXPECT_EQ(GuardiaGit::decidi("pre-commit", "/p", "agente-2", {"src/x/y.c"}, registroDi(), ora, false, drumo),
            std::nullopt);
}

TEST(GuardiaGitRiferimenti, QualiRamiSiControllano) {
  const std::string z(40, '0'), a(40, 'a'), b(40, 'b');
  ProgettoRegistro p = registroDi().progetti.at("/p");
  Sessione seconda = p.sessioni[0];
  seconda.ramo = "agente-2";
  Sessione sulTronco = p.sessioni[0];
  sulTronco.ramo = "main";
  p.sessioni.push_back(seconda);
  p.sessioni.push_back(sulTronco);
  const std::vector<GuardiaGit::Aggiornamento> tutti = {
      {a, b, "refs/heads/agente-1"},
      {a, b, "HEAD"},
      {a, b, "refs/heads/altro"},         // no session's branch
      {a, z, "refs/heads/agente-2"},      // deleted: nothing comes in
      {b, b, "refs/heads/agente-2"},      // unchanged
      {z, b, "refs/heads/agente-2"},      // created again
      {a, b, "refs/heads/main"},          // the trunk has its own refusal
      {a, b, "refs/heads/drumo/raccolta"},
      {a, b, "refs/remotes/origin/agente-1"},
      {a, b, "refs/tags/agente-1"},
  };
  EXPECT_EQ(GuardiaGit::ramiDaControllare(tutti, p),
            (std::vector<GuardiaGit::Aggiornamento>{{a, b, "refs/heads/agente-1"}, {z, b, "refs/heads/agente-2"}}));
  EXPECT_TRUE(GuardiaGit::nullo(z));
  EXPECT_TRUE(GuardiaGit::nullo(std::string(64, '0')));
  EXPECT_FALSE(GuardiaGit::nullo(""));
  EXPECT_FALSE(GuardiaGit::nullo("000a"));

  // The branch's own reservations and free paths pass; the first path another
  // branch holds is named.
  EXPECT_EQ(GuardiaGit::prenotatoNelRamo("agente-1", {"a.c", "doc.md", "doc/x"}, p), std::nullopt);
  EXPECT_EQ(GuardiaGit::prenotatoNelRamo("agente-1", {"a.c", "src/b.c", "src/c.c"}, p),
            prenotato("src/b.c", "agente-2"));
  EXPECT_EQ(GuardiaGit::prenotatoNelRamo("agente-2", {"src/b.c", "doc.md"}, p), prenotato("doc.md", "agente-1"));
}

TEST(GuardiaGitRiferimenti, TroncoERaccolta) {
  const std::string a(40, 'a'), b(40, 'b');
  const std::string messaggio = "Drumo: il tronco e la raccolta li muove solo Drumo." + seSeiTu;
  struct Caso {
    const char* nome;
    std::string ref;
    std::string progetto = "/p";
    std::optional<Registro> registro = registroDi();
    bool io = false;
    bool rifiutato;
  };
  const std::vector<Caso> casi = {
      {.nome = "tronco", .ref = "refs/heads/main", .rifiutato = true},
      {.nome = "raccolta", .ref = "refs/heads/drumo/raccolta", .rifiutato = true},
      {.nome = "ramo d'agente", .ref = "refs/heads/agente-1", .rifiutato = false},
      {.nome = "master non è il tronco qui", .ref = "refs/heads/master", .rifiutato = false},
      {.nome = "nessun progetto", .ref = "refs/heads/main", .progetto = "", .rifiutato = false},
      {.nome = "DRUMO_IO=1", .ref = "refs/heads/main", .io = true, .rifiutato = false},
      {.nome = "registro scaduto", .ref = "refs/heads/main", .registro = registroDi(ora - 121), .rifiutato = false},
      {.nome = "guardia spenta", .ref = "refs/heads/main", .registro = registroDi(ora, false), .rifiutato = false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    const auto r = GuardiaGit::decidiRiferimenti(c.progetto, {{a, b, "HEAD"}, {a, b, c.ref}}, c.registro, ora, c.io);
    EXPECT_EQ(r, c.rifiutato ? std::optional<std::string>(messaggio) : std::nullopt);
  }
  // A worktree checked out on the trunk lists it unchanged; a deletion that
  // does not say the old value has zeros on both sides and is refused.
  const std::string z(40, '0');
  EXPECT_EQ(GuardiaGit::decidiRiferimenti("/p", {{a, a, "refs/heads/main"}}, registroDi(), ora, false), std::nullopt);
  EXPECT_EQ(GuardiaGit::decidiRiferimenti("/p", {{z, z, "refs/heads/main"}}, registroDi(), ora, false), messaggio);
}

TEST(GuardiaGitScript, TesteUgualeAlByteECitazione) {
  struct Caso {
    std::string agente;
    std::string terza;  // the script's third line
  };
  const std::vector<Caso> casi = {
      {"/Applications/Drumo.app/Contents/Helpers/drumo",
       "\"/Applications/Drumo.app/Contents/Helpers/drumo\" githook pre-push \"$@\"\n"},
      // Spaces and quotes of the other kind need nothing inside double quotes.
      {"/a b/it's/drumo", "\"/a b/it's/drumo\" githook pre-push \"$@\"\n"},
      // Each of the four characters the shell still reads inside double quotes.
      {"/x\"y/drumo", "\"/x\\\"y/drumo\" githook pre-push \"$@\"\n"},
      {"/$HOME/drumo", "\"/\\$HOME/drumo\" githook pre-push \"$@\"\n"},
      {"/`id`/drumo", "\"/\\`id\\`/drumo\" githook pre-push \"$@\"\n"},
      {"/a\\b/drumo", "\"/a\\\\b/drumo\" githook pre-push \"$@\"\n"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.agente);
    EXPECT_EQ(GuardiaGit::script("pre-push", c.agente),
              "#!/bin/sh\n# drumo-guardia: scritto da Drumo, si toglie da Drumo\n" + c.terza);
  }
}

}  // namespace
