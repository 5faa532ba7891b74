#include "app/modifiche.h"

#include "core/git.h"
#include "core/nomi.h"
#include "core/sistema/testo.h"

#include <cctype>
#include <charconv>

namespace Modifiche {
namespace {

// git's own limit for each question of the view: a diff of a large branch
// takes a second or two, a stuck repository no longer than this.
constexpr double limiteGit = 15;
constexpr size_t commitMostrati = 200;

std::optional<int64_t> numero(std::string_view s) {
  int64_t n = 0;
  auto [fine, errore] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (errore != std::errc() || fine != s.data() + s.size() || n < 0) return std::nullopt;
  return n;
}

// A path as git writes it in a diff's head: bare, or between double quotes
// with C escapes when it holds a quote, a backslash or a control character.
std::string senzaVirgolette(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string r;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c != '\\' || i + 2 >= s.size()) {
      r += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'n': r += '\n'; break;
      case 't': r += '\t'; break;
      case 'r': r += '\r'; break;
      case 'a': r += '\a'; break;
      case 'b': r += '\b'; break;
      case 'f': r += '\f'; break;
      case 'v': r += '\v'; break;
      default:
        if (e >= '0' && e <= '7' && i + 2 < s.size() - 1) {
          r += static_cast<char>(((e - '0') << 6) | ((s[i + 1] - '0') << 3) | (s[i + 2] - '0'));
          i += 2;
        } else {
          r += e;
        }
    }
  }
  return r;
}

// "a/x" or "b/x" (quoted or not) to "x".
std::string percorso(std::string_view s) {
  std::string p = senzaVirgolette(s);
  if (p.size() > 2 && (p[0] == 'a' || p[0] == 'b') && p[1] == '/') return p.substr(2);
  return p;
}

std::string cortata(std::string_view riga, size_t larghezza) {
  if (riga.size() <= larghezza) return std::string(riga);
  return std::string(Sistema::inizioUtf8(riga, larghezza)) + "…";
}

// "@@ -12,3 +14,5 @@": the first line of each side.
bool testaHunk(std::string_view riga, int64_t& vecchia, int64_t& nuova) {
  auto meno = riga.find(" -");
  auto piu = riga.find(" +", meno == std::string_view::npos ? 0 : meno);
  if (meno == std::string_view::npos || piu == std::string_view::npos) return false;
  auto primo = [&](size_t da) -> std::optional<int64_t> {
    size_t fine = da;
    while (fine < riga.size() && riga[fine] >= '0' && riga[fine] <= '9') ++fine;
    return numero(riga.substr(da, fine - da));
  };
  auto a = primo(meno + 2), b = primo(piu + 2);
  if (!a || !b) return false;
  vecchia = *a;
  nuova = *b;
  return true;
}

std::string citato(const std::string& s) {
  bool semplice = !s.empty();
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+'))
      semplice = false;
  if (semplice) return s;
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

Json rigaJson(const Riga& r) {
  return {{"t", std::string(1, r.tipo)}, {"a", r.vecchia}, {"b", r.nuova}, {"testo", r.testo}};
}

// One diff between two points (or HEAD and the worktree), its files chosen
// so that the text git prints stays within what is shown.
struct Confronto {
  std::string cartella;
  std::vector<std::string> punti;  // the diff's revisions: two commits, or HEAD alone
};

Json file(const Confronto& c, const std::string& comando) {
  const std::vector<std::string> base = {"-c", "core.quotePath=false", "diff", "--no-color", "--no-ext-diff",
                                         "--no-renames"};
  auto argomenti = [&](std::vector<std::string> dopo) {
    std::vector<std::string> a = base;
    a.insert(a.end(), dopo.begin(), dopo.end());
    return a;
  };
  std::vector<std::string> numstat = {"--numstat", "-z"};
  numstat.insert(numstat.end(), c.punti.begin(), c.punti.end());
  const auto conteggio = Git::run(c.cartella, argomenti(numstat), limiteGit, false, false);
  Json o = {{"file", Json::array()}, {"tagliate", 0}, {"nonMostrati", Json::array()}, {"comando", comando},
            {"letto", conteggio.ok}};
  if (!conteggio.ok) return o;
  const auto tutti = conti(conteggio.out);

  // Whole files while they fit; the first file always, cut if it is huge.
  std::vector<std::string> scelti;
  int64_t righe = 0, fuori = 0;
  for (const auto& f : tutti) {
    const int64_t suoi = f.aggiunte.value_or(0) + f.tolte.value_or(0);
    if (scelti.empty() || righe + suoi <= int64_t(righeMostrate)) {
      scelti.push_back(f.file);
      righe += suoi;
    } else {
      fuori += suoi;
      o["nonMostrati"].push_back({{"file", f.file}, {"aggiunte", f.aggiunte.value_or(0)}, {"tolte", f.tolte.value_or(0)}});
    }
  }
  if (scelti.empty()) return o;
  std::vector<std::string> diff = c.punti;
  if (scelti.size() < tutti.size()) {
    diff.push_back("--");
    for (const auto& f : scelti) diff.push_back(":(literal)" + f);
  }
  const auto testo = Git::run(c.cartella, argomenti(diff), limiteGit, false, false);
  if (!testo.ok) {
    o["letto"] = false;
    return o;
  }
  const Diff d = leggiDiff(testo.out, righeMostrate);
  for (const auto& f : d.file) {
    Json voce = {{"file", f.file}, {"come", f.come}, {"aggiunte", 0}, {"tolte", 0}, {"righe", Json::array()}};
    for (const auto& t : tutti)
      if (t.file == f.file) {
        voce["aggiunte"] = t.aggiunte.value_or(0);
        voce["tolte"] = t.tolte.value_or(0);
      }
    for (const auto& r : f.righe) voce["righe"].push_back(rigaJson(r));
    o["file"].push_back(std::move(voce));
  }
  o["tagliate"] = d.tagliate + fuori;
  return o;
}

// The commits of `da..a`, newest first.
void commit(Json& o, const std::string& progetto, const std::string& da, const std::string& a) {
  auto log = Git::run(progetto,
                      {"log", "--no-decorate", "--no-color", "--format=%h %s",
                       "--max-count=" + std::to_string(commitMostrati + 1), da + ".." + a},
                      limiteGit);
  std::vector<std::string> righe;
  if (log.ok && !log.out.empty()) righe = Sistema::pezzi(log.out, '\n');
  const bool altri = righe.size() > commitMostrati;
  if (altri) righe.resize(commitMostrati);
  o["commit"] = righe;
  o["altriCommit"] = altri;
  if (!log.ok) o["letto"] = false;
}

// `punta`, when given, is the commit read in place of the branch's ref: a
// view of the tip some other step has already read.
Json tra(const std::string& progetto, const std::string& tronco, const std::string& ramo,
         const std::string& letta = "") {
  const std::string punta = letta.empty() ? "refs/heads/" + ramo : letta;
  Json o;
  auto base = Git::run(progetto, {"merge-base", "refs/heads/" + tronco, punta}, limiteGit);
  const std::string comando = "git diff " + citato(tronco) + "..." + citato(letta.empty() ? ramo : letta);
  if (!base.ok || base.out.empty()) {
    o = {{"file", Json::array()}, {"tagliate", 0}, {"nonMostrati", Json::array()}, {"comando", comando},
         {"letto", false}, {"commit", Json::array()}, {"altriCommit", false}};
  } else {
    o = file({progetto, {base.out, punta}}, comando);
    commit(o, progetto, base.out, punta);
  }
  o["tronco"] = tronco;
  o["ramo"] = ramo;
  o["base"] = base.ok ? base.out.substr(0, 7) : "";
  return o;
}

}  // namespace

std::vector<Conto> conti(std::string_view numstat) {
  std::vector<Conto> r;
  for (const auto& voce : Sistema::pezzi(numstat, '\0')) {
    auto t1 = voce.find('\t');
    auto t2 = t1 == std::string::npos ? std::string::npos : voce.find('\t', t1 + 1);
    if (t2 == std::string::npos || t2 + 1 >= voce.size()) continue;
    Conto c;
    c.file = voce.substr(t2 + 1);
    const std::string a = voce.substr(0, t1), t = voce.substr(t1 + 1, t2 - t1 - 1);
    if (a != "-" || t != "-") {
      c.aggiunte = numero(a);
      c.tolte = numero(t);
      if (!c.aggiunte || !c.tolte) continue;
    }
    r.push_back(std::move(c));
  }
  return r;
}

Diff leggiDiff(std::string_view testo, size_t massimo, size_t larghezza) {
  Diff d;
  FileCambiato* f = nullptr;
  bool inHunk = false;
  int64_t vecchia = 0, nuova = 0;
  size_t tenute = 0;
  auto tieni = [&](Riga r) {
    if (tenute >= massimo) {
      ++d.tagliate;
      return;
    }
    ++tenute;
    f->righe.push_back(std::move(r));
  };
  size_t inizio = 0;
  while (inizio < testo.size()) {
    size_t fine = testo.find('\n', inizio);
    if (fine == std::string_view::npos) fine = testo.size();
    std::string_view riga = testo.substr(inizio, fine - inizio);
    inizio = fine + 1;
    if (riga.starts_with("diff --git ")) {
      d.file.emplace_back();
      f = &d.file.back();
      inHunk = false;
      // "diff --git a/x b/x": the second half, until "+++" says better.
      std::string_view resto = riga.substr(11);
      const size_t b = resto.rfind(!resto.empty() && resto.front() == '"' ? " \"b/" : " b/");
      f->file = percorso(b == std::string_view::npos ? resto : resto.substr(b + 1));
      continue;
    }
    if (!f) continue;
    if (!inHunk) {
      if (riga.starts_with("new file mode")) f->come = "nuovo";
      else if (riga.starts_with("deleted file mode")) f->come = "tolto";
      else if (riga.starts_with("Binary files ")) f->come = "binario";
      else if (riga.starts_with("+++ ") && riga.substr(4) != "/dev/null") f->file = percorso(riga.substr(4));
      else if (riga.starts_with("--- ") && riga.substr(4) != "/dev/null" && f->come == "tolto")
        f->file = percorso(riga.substr(4));
    }
    if (riga.starts_with("@@ ")) {
      if (!testaHunk(riga, vecchia, nuova)) continue;
      inHunk = true;
      tieni({'@', 0, 0, cortata(riga, larghezza)});
      continue;
    }
    if (!inHunk || riga.empty()) continue;
    const char c = riga[0];
    const std::string resto = cortata(riga.substr(1), larghezza);
    if (c == '+') tieni({'+', 0, nuova++, resto});
    else if (c == '-') tieni({'-', vecchia++, 0, resto});
    else if (c == ' ') tieni({' ', vecchia++, nuova++, resto});
    else if (c == '\\') tieni({'\\', 0, 0, resto});
    else inHunk = false;
  }
  return d;
}

Json diRamo(const std::string& progetto, const std::string& tronco, const std::string& ramo,
            const std::string& cartella) {
  Json o = tra(progetto, tronco, ramo);
  if (cartella.empty()) return o;
  Json n = file({cartella, {"HEAD"}}, "git -C " + citato(cartella) + " diff HEAD");
  auto nuovi = Git::run(cartella, {"-c", "core.quotePath=false", "ls-files", "--others", "--exclude-standard", "-z"},
                        limiteGit, false, false);
  std::vector<std::string> elenco;
  if (nuovi.ok)
    for (auto& p : Sistema::pezzi(nuovi.out, '\0'))
      if (!p.empty()) elenco.push_back(std::move(p));
  if (!nuovi.ok) n["letto"] = false;
  n["nuovi"] = elenco;
  o["nonSalvate"] = n;
  return o;
}

Json dellaRaccolta(const std::string& progetto, const std::string& tronco, const std::string& punta) {
  return tra(progetto, tronco, Nomi::ramoRaccolta, punta);
}

}  // namespace Modifiche
