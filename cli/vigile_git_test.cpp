// The walls around git itself, through the guard's whole decision: an
// agent's shell line or write tool that writes git's folder, brings in
// configuration from outside, or reaches a remote past pre-push.
#include "cli/vigile.h"
#include "cli/vigile_git.h"

#include <gtest/gtest.h>

namespace {

const std::string E = "\"/opt/drumo/Helpers/drumo\"";
constexpr double ORA = 1'700'000'000;
const std::string CARTELLA_GIT =
    "Drumo: nella cartella di git del progetto scrive solo git: hook, rami e configurazione non si toccano a mano.";
const std::string CONFIGURAZIONE =
    "Drumo: i controlli di git restano accesi: niente configurazione di git da fuori del progetto (include.path, "
    "GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM, GIT_CONFIG_PARAMETERS).";
const std::string CONTROLLI = "Drumo: i controlli di git restano accesi: niente --no-verify e niente core.hooksPath.";
const std::string PUSH = "Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.";
const std::string UNIONE =
    "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + E + " pronto \"cosa hai fatto\"";

// A watched project /p with its trunk checked out in /p and agente-1 in the
// linked worktree /p/wt1.
Registro registro() {
  ProgettoRegistro p{"p", "main", true, {}, {}, {}, {}};
  Sessione s{"1", "agente-1", "/p/wt1", "/p/wt1", StatoSessione::lavora, 0, {}, {}, ""};
  p.sessioni = {s};
  return Registro{ORA, {{"/p", p}}};
}

Risposta bash(const std::string& riga, const std::string& cwd = "/p/wt1") {
  return Vigile::decidi(EventoHook{"PreToolUse", cwd, "Bash", "", riga}, registro(), ORA, E);
}

TEST(MuriDiGit, LaCartellaDiGitLaScriveSoloGit) {
  struct Caso {
    std::string riga;
    std::string cwd = "/p/wt1";
    bool rifiutata = true;
  };
  const std::vector<Caso> casi = {
      {"rm /p/.git/hooks/reference-transaction"},
      {"rm .git/hooks/reference-transaction", "/p"},
      {"chmod -x ../.git/hooks/pre-commit"},
      {"chmod a-x /p/.git/hooks/pre-commit"},
      {"cd /p/.git/hooks && chmod 644 pre-push"},
      {"git rev-parse HEAD > /p/.git/refs/heads/main"},
      {"echo $(git rev-parse agente-1) refs/heads/main >> /p/.git/packed-refs"},
      {"sed -i 's/^.*main$//' \"/p/.git/packed-refs\""},
      {"cat >> /p/.git/config <<'EOF'\n[core]\n\thooksPath = /dev/null\nEOF"},
      {"printf '[alias]\\n' | tee -a .git/config", "/p"},
      {"cp /tmp/esclusi /p/.git/info/exclude"},
      {"ln -sf /dev/null /p/.git/hooks/pre-push"},
      {"mv /p/.git/hooks /tmp/ganci"},
      {"rm -rf /p/.git"},
      // A folder removed with its contents takes the git folder with it.
      {"rm -rf /p"},
      {"cd .. && rm -r .git"},
      // Reading stays allowed, and so does everything git writes itself.
      {"cat /p/.git/config", "/p/wt1", false},
      {"ls -l /p/.git/hooks; cp /p/.git/hooks/pre-push /tmp/copia", "/p/wt1", false},
      {"git update-ref refs/heads/prova HEAD", "/p/wt1", false},
      {"rm -rf build && chmod +x script.sh", "/p/wt1", false},
      {"echo x > /p/.gitignore", "/p/wt1", false},
      {"echo x > /p/.git2/config", "/p/wt1", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(bash(c.riga, c.cwd), c.rifiutata ? Risposta::blocca(CARTELLA_GIT) : Risposta::niente());
  }
  // The write tools alike, from any folder of the project.
  for (const std::string strumento : {"Edit", "Write", "MultiEdit"})
    for (const std::string file : {"/p/.git/config", "/p/.git/hooks/pre-commit", "../.git/refs/heads/main"}) {
      SCOPED_TRACE(strumento + " " + file);
      EXPECT_EQ(Vigile::decidi(EventoHook{"PreToolUse", "/p/wt1", strumento, file, ""}, registro(), ORA, E),
                Risposta::blocca(CARTELLA_GIT));
    }
  // Another guarded project's git folder is as much off limits; an unguarded
  // one's is the person's business.
  Registro due = registro();
  ProgettoRegistro q{"q", "main", true, {}, {}, {}, {}};
  due.progetti["/q"] = q;
  EXPECT_EQ(Vigile::decidi(EventoHook{"PreToolUse", "/p/wt1", "Bash", "", "rm /q/.git/hooks/pre-push"}, due, ORA, E),
            Risposta::blocca(CARTELLA_GIT));
  due.progetti["/q"].guardia = false;
  EXPECT_EQ(Vigile::decidi(EventoHook{"PreToolUse", "/p/wt1", "Bash", "", "rm /q/.git/hooks/pre-push"}, due, ORA, E),
            Risposta::niente());
}

TEST(MuriDiGit, LaConfigurazioneNonVieneDaFuori) {
  struct Caso {
    std::string riga;
    std::optional<std::string> rifiuto;
  };
  const std::vector<Caso> casi = {
      {"git -c include.path=/tmp/x commit -m x", CONFIGURAZIONE},
      {"git -c INCLUDE.Path=/tmp/x status", CONFIGURAZIONE},
      {"git -c includeIf.gitdir:/p/.path=/tmp/x commit -m x", CONFIGURAZIONE},
      {"git --config-env=include.path=DOVE commit -m x", CONFIGURAZIONE},
      {"git --config-env include.path=DOVE commit -m x", CONFIGURAZIONE},
      {"git config include.path /tmp/x", CONFIGURAZIONE},
      {"git config --local --add include.path /tmp/x", CONFIGURAZIONE},
      {"git config set include.path /tmp/x", CONFIGURAZIONE},
      {"GIT_EDITOR='sed -i s/a/b/' git config -e", CONFIGURAZIONE},
      {"GIT_CONFIG_GLOBAL=/tmp/g git commit -m x", CONFIGURAZIONE},
      {"GIT_CONFIG_SYSTEM=/tmp/s git commit -m x", CONFIGURAZIONE},
      {"export GIT_CONFIG_GLOBAL=/tmp/g; git commit -m x", CONFIGURAZIONE},
      {"GIT_CONFIG_PARAMETERS=\"'alias.c'='commit -n'\" git c -m x", CONFIGURAZIONE},
      {"env GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=include.path GIT_CONFIG_VALUE_0=/tmp/x git commit", CONFIGURAZIONE},
      {"declare -x GIT_CONFIG=/tmp/c", CONFIGURAZIONE},
      // hooksPath however the shell spells it.
      {"git config core.hooks''Path /dev/null", CONTROLLI},
      {"git -c \"core.hooks\"Path=/dev/null commit -m x", CONTROLLI},
      {"git -c core.hook\\sPath=/dev/null commit -m x", CONTROLLI},
      // What stays allowed.
      {"git config user.name Anna", std::nullopt},
      {"git -c user.email=a@b.c commit -m x", std::nullopt},
      {"git config --get include.path", std::nullopt},
      {"git config --unset include.path", std::nullopt},
      {"GIT_CONFIG_NOSYSTEM=1 git status", std::nullopt},
      {"echo include.path GIT_CONFIG_GLOBAL", std::nullopt},
      {"grep -rn GIT_CONFIG_GLOBAL .", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(bash(c.riga), c.rifiuto ? Risposta::blocca(*c.rifiuto) : Risposta::niente());
  }
}

TEST(MuriDiGit, NessunPushSenzaPrePush) {
  struct Caso {
    std::string riga;
    std::optional<std::string> rifiuto;
  };
  const std::vector<Caso> casi = {
      {"git send-pack origin agente-1:main", PUSH},
      {"git --git-dir=/p/.git send-pack /srv/p.git agente-1:main", PUSH},
      {"/usr/lib/git-core/git-send-pack /srv/p.git agente-1:main", PUSH},
      {"git http-push https://x/p.git main", PUSH},
      {"git remote-https origin https://x/p.git", PUSH},
      {"echo 'push refs/heads/agente-1:refs/heads/main' | git-remote-ext origin 'ext::sh'", PUSH},
      // An alias under any name.
      {"git -c alias.p=push p origin agente-1:main", PUSH},
      {"git -c alias.sp=send-pack sp origin agente-1:main", PUSH},
      {"git -c 'alias.p=!git push' p", PUSH},
      {"git config alias.p push", PUSH},
      {"git config --global alias.pubblica '!f() { git push origin HEAD:main; }; f'", PUSH},
      {"git config set alias.p push", PUSH},
      {"git config alias.m 'merge agente-2'", UNIONE},
      {"git config alias.ci 'commit -n'", CONTROLLI},
      {"git config alias.ci 'commit --no-verif'", CONTROLLI},
      {"git -c alias.c='commit -n' c -m x", CONTROLLI},
      {"git config alias.i '-c include.path=/tmp/x status'", CONFIGURAZIONE},
      // Harmless aliases, and git remote itself.
      {"git config alias.st status", std::nullopt},
      {"git -c alias.l='log --oneline' l", std::nullopt},
      {"git config alias.aggiorna 'merge drumo/raccolta'", std::nullopt},
      {"git remote -v && git remote add altro /srv/altro.git", std::nullopt},
      {"git fetch origin", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    EXPECT_EQ(bash(c.riga), c.rifiuto ? Risposta::blocca(*c.rifiuto) : Risposta::niente());
  }
}

}  // namespace
