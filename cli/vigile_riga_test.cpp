// The guard's reading of a shell line: its words against what bash itself
// hands a program, and the commands, folders and targets it finds.
#include "cli/vigile_riga.h"

#include "tests/supporto/riferimento.h"
#include "tests/supporto/supporto.h"

#include <gtest/gtest.h>

namespace {

using Vigile::Lancio;
using Vigile::leggiRiga;

std::string sostituisci(std::string testo, const std::string& da, const std::string& a) {
  for (size_t i = testo.find(da); i != std::string::npos; i = testo.find(da, i + a.size()))
    testo.replace(i, da.size(), a);
  return testo;
}

// The words each printing command of the line receives, as we read them;
// nothing when a word of theirs is unknown to us.
std::optional<std::vector<std::vector<std::string>>> paroleNostre(const std::string& riga, const std::string& cartella,
                                                                  const std::string& casa) {
  std::vector<std::vector<std::string>> corse;
  for (const Lancio& l : leggiRiga(riga, cartella, casa)) {
    if (l.parole.size() < 3 || !(l.parole[0] == "/usr/bin/printf")) continue;
    corse.emplace_back();
    for (size_t k = 3; k < l.parole.size(); ++k) {
      if (!l.parole[k].nota) return std::nullopt;
      corse.back().push_back(l.parole[k].testo);
    }
  }
  return corse;
}

TEST(LetturaDellaRiga, LeParoleComeLeConsegnaBash) {
  Supporto::CartellaTemporanea cartella;
  const std::string casa = "/home/agente";
  // P is a command that prints its words; every line runs it at least once.
  const std::vector<std::string> righe = {
      "P a b  c\td",
      "P 'a b' \"c d\" e\\ f",
      "P 'it'\\''s' \"say \\\"hi\\\"\" \"a\\b\" \"\\$x\" \"\\\\\"",
      "P a'b'\"c\"d \"\"'' ''",
      "P $'a\\tb' $'\\x41\\102\\u00e8' $'it\\'s' $'\\\\' $'\\cB' $'\\e'x",
      "P $\"locale\" \"$\" $ a$ '$HOME'",
      "P ~ ~/x \"~\" a~ x=~/y",
      "P $HOME \"${HOME}/z\" \"$PWD\" $PWD/src/a.c",
      "P a#b # a comment\nP c",
      "P a; P b && P c; false || P d",
      "P a | cat; P b |& cat",
      "(P a; (P b)); { P c; }",
      "P a 2>/dev/null 4>&1; P b 2>/dev/null",
      "P 4>&2 a; P a 4>x b 2>y; P c 2>>z 4<>v",
      "cat <<EOF >/dev/null\nP body\nEOF\nP after",
      "cat <<'E O' >/dev/null; P x\n$(P inside)\nE O\nP y",
      "cat <<-EOF >/dev/null\n\tP body\n\tEOF\nP z",
      "P <<<'here string' a",
      "P \"multi\nline\" 'also\nthis'",
      "P a\\\nb c \\\n d",
      "if true; then P yes; else true no; fi",
      "for x in 1; do P loop; done",
      "case ab in a*) P star;; b) true b;; esac; P after",
      "f() { P in-function; }; f",
      "[[ b > a ]] && P compared",
      "(( 3 > 2 )) && P arithmetic",
      "true \"$(P inside)\" && P after",
      "x=1 y=\"2 3\" P assigned",
      "P '#' a\\#b \\; \\| \\& \\( \\)",
      "P \"\\a\\n\" '\\n' \\n",
      "P {a} {} a{b c}d",
  };
  for (const std::string& modello : righe) {
    const std::string riga = sostituisci(modello, "P ", Riferimento::stampa + " ");
    SCOPED_TRACE(riga);
    const auto bash = Riferimento::paroleDiBash(riga, cartella.percorso(), casa);
    ASSERT_TRUE(bash.has_value()) << "bash refused the line";
    ASSERT_FALSE(bash->empty());
    const auto nostre = paroleNostre(riga, cartella.percorso(), casa);
    ASSERT_TRUE(nostre.has_value()) << "a word read as unknown";
    EXPECT_EQ(*nostre, *bash);
  }
}

// A command as the table writes it: its words joined by spaces, unknown
// ones between angle brackets, then "> target" for each write, then "@ folder".
std::string descrivi(const Lancio& l) {
  std::string r;
  auto parola = [&](const Vigile::Parola& p) { r += p.nota ? p.testo : "<" + p.testo + ">"; };
  for (size_t k = 0; k < l.parole.size(); ++k) {
    if (k) r += ' ';
    parola(l.parole[k]);
  }
  for (const auto& w : l.scritture) {
    r += " > ";
    parola(w);
  }
  r += " @ " + l.cartella.value_or("?");
  return r;
}

TEST(LetturaDellaRiga, ComandiCartelleEBersagli) {
  struct Caso {
    const char* riga;
    std::vector<std::string> comandi;
  };
  const std::vector<Caso> casi = {
      {"cat > \"src/a.c\" <<'EOF'\nint x = 1; // rm src/b.c\nEOF", {"cat > src/a.c @ /w"}},
      // cd carries through the list and into subshells, not out of them.
      {"cd src && echo x > a.c", {"cd src @ /w", "echo x > a.c @ /w/src"}},
      {"(cd src; echo x | tee a.c); rm b", {"cd src @ /w", "echo x @ /w/src", "tee a.c @ /w/src", "rm b @ /w"}},
      {"cd; cd - ; ls", {"cd @ /w", "cd - @ /casa", "ls @ ?"}},
      {"cd \"$X\" && rm a", {"cd <$X> @ /w", "rm a @ ?"}},
      {"cd /tmp && echo x > a.c", {"cd /tmp @ /w", "echo x > a.c @ /tmp"}},
      {"cd src | cat; pwd", {"cd src @ /w", "cat @ /w", "pwd @ /w"}},
      {"cd ~/x && pwd", {"cd /casa/x @ /w", "pwd @ /casa/x"}},
      // Read again as lines.
      {"sh -c \"echo x > src/a.c\"", {"sh -c echo x > src/a.c @ /w", "echo x > src/a.c @ /w"}},
      {"bash -lc 'cd src && rm a'", {"bash -lc cd src && rm a @ /w", "cd src @ /w", "rm a @ /w/src"}},
      {"eval 'rm a'; eval cd src\\; ls", {"eval rm a @ /w", "rm a @ /w", "eval cd src; ls @ /w", "cd src @ /w",
                                           "ls @ /w/src", }},
      {"echo $(rm a) `rm b`", {"rm a @ /w", "rm b @ /w", "echo <$(rm a)> <`rm b`> @ /w"}},
      {"diff <(cat a) >(tee b)", {"cat a @ /w", "tee b @ /w", "diff <<(cat a)> <>(tee b)> @ /w"}},
      // Wrappers, a leading backslash, a full path.
      {"\\rm a; /bin/rm b; sudo -u x tee c; command cp x d; timeout -s 9 5 cp x e",
       {"rm a @ /w", "/bin/rm b @ /w", "tee c @ /w", "cp x d @ /w", "cp x e @ /w"}},
      {"env -i A=1 nice -n 5 nohup rm a; FOO=1 exec rm b; time -p rm c", {"rm a @ /w", "rm b @ /w", "rm c @ /w"}},
      {"find . | xargs -0 -n 1 rm a; xargs < f", {"find . @ /w", "rm a @ /w", "echo @ /w"}},
      {"command -v rm; sudo -D /x rm a; env -C sub rm b", {"command -v rm @ /w", "rm a @ /x", "rm b @ /w/sub"}},
      // Redirections of every shape.
      {"a >x 2>>y &>z &>>v >|u 3<>t 2>&1 >&- <in >&out", {"a > x > y > z > v > u > t > out @ /w"}},
      {"echo \"a > b\"; [[ b > a ]]; (( 3 > 2 )); awk '$1>3' f", {"echo a > b @ /w", "awk $1>3 f @ /w"}},
      {"( cd x ) > log", {"cd x @ /w", " > log @ /w"}},
      {"echo x > $PWD/a; echo > \"$HOME/b\"; echo > ~/c", {"echo x > /w/a @ /w", "echo > /casa/b @ /w",
                                                            "echo > /casa/c @ /w"}},
      // What the line cannot tell.
      {"rm src/*.c $F \"$(pwd)/a\" {a,b}.c", {"pwd @ /w", "rm <src/*.c> <$F> <$(pwd)/a> <{a,b}.c> @ /w"}},
      {"X=1; HOME=/altra; echo > ~/a", {" @ /w", " @ /w", "echo > /altra/a @ /w"}},
      {"for f in $(ls); do rm \"$f\"; done", {"ls @ /w", "rm <$f> @ /w"}},
      {"case $x in a) rm a;; (b|c) cd b; rm c;; esac; rm d", {"rm a @ /w", "cd b @ /w", "rm c @ /w/b", "rm d @ /w/b"}},
      {"f() { rm a; }; function g { rm b; }", {"rm a @ /w", "rm b @ /w"}},
      {"", {}},
      {"   # nothing\n", {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    std::vector<std::string> trovati;
    for (const Lancio& l : leggiRiga(c.riga, "/w", "/casa")) trovati.push_back(descrivi(l));
    EXPECT_EQ(trovati, c.comandi);
  }
}

TEST(LetturaDellaRiga, RigheStraneNonFermanoLaLettura) {
  // Unclosed quotes, nesting far too deep, stray operators: read without a
  // crash, and what comes before is still found.
  const std::vector<std::string> righe = {
      "rm a; echo \"open", "rm a; echo 'open", std::string(5000, '(') + "rm a",
      std::string(5000, '$') + std::string(5000, '('), "rm a; ) ) ;; & | <", "rm a; cat <<EOF\nno end",
      "rm a; $'\\", "rm a; `", "rm a; ${"};
  for (const std::string& riga : righe) {
    SCOPED_TRACE(riga.substr(0, 40));
    const auto trovati = leggiRiga(riga, "/w");
    if (riga[0] == 'r') {
      ASSERT_FALSE(trovati.empty());
      EXPECT_EQ(descrivi(trovati[0]), "rm a @ /w");
    }
  }
}

}  // namespace
