// How the guard reads shell lines and the daily budget.
#include "cli/vigile_comandi.h"

#include "core/nomi.h"

#include <regex.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace Vigile {
namespace {

bool inizia(std::string_view testo, std::string_view prefisso) {
  return testo.size() >= prefisso.size() && testo.compare(0, prefisso.size(), prefisso) == 0;
}

bool finisce(std::string_view testo, std::string_view suffisso) {
  return testo.size() >= suffisso.size() &&
         testo.compare(testo.size() - suffisso.size(), suffisso.size(), suffisso) == 0;
}

// Quoted text and comments dropped; an opening quote leaves one space, so
// the words on either side stay apart. No escapes: a backslash is ordinary.
std::string pulisci(std::string_view riga) {
  std::string pulita;
  pulita.reserve(riga.size());
  char virgolette = 0;
  bool commento = false;
  char prima = ' ';
  for (char c : riga) {
    if (commento) {
      if (c == '\n') {
        commento = false;
        pulita += c;
      }
    } else if (virgolette) {
      if (c == virgolette) virgolette = 0;
    } else if (c == '"' || c == '\'') {
      virgolette = c;
      pulita += ' ';
      prima = ' ';
    } else if (c == '#' && (prima == ' ' || prima == '\t' || prima == '\n')) {
      commento = true;
    } else {
      pulita += c;
      prima = c;
    }
  }
  return pulita;
}

// The words of a piece: split at the separator characters, empty words
// dropped. Plain loops: a line can be megabytes long.
Comando parole(std::string_view pezzo, bool tabulazione) {
  Comando c;
  size_t inizio = 0;
  bool inParola = false;
  for (size_t i = 0; i <= pezzo.size(); ++i) {
    const bool separa = i == pezzo.size() || pezzo[i] == ' ' || (tabulazione && pezzo[i] == '\t');
    if (separa && inParola) c.emplace_back(pezzo.substr(inizio, i - inizio));
    if (!separa && !inParola) inizio = i;
    inParola = !separa;
  }
  return c;
}

const std::string& testoPronto() {
  static const std::string t = " pronto \"cosa hai fatto\"";
  return t;
}

std::string inDollari(double valore) {
  int n = std::snprintf(nullptr, 0, "$%.2f", valore);
  if (n <= 0) return "$";
  std::string r(size_t(n) + 1, '\0');
  std::snprintf(r.data(), r.size(), "$%.2f", valore);
  r.resize(size_t(n));
  return r;
}

// The program's quoted full path, as the guidance messages write it, becomes the bare
// name "drumo" before the quotes vanish in the splitting. POSIX regex rather
// than std::regex: the latter recurses once per character and overflows the
// stack on a long line, and an agent's command can be megabytes long.
std::string nomeNudo(std::string_view comando) {
  static regex_t espressione;
  static const bool compilata = regcomp(&espressione, "\"[^\"]*/Helpers/drumo\"", REG_EXTENDED) == 0;
  if (!compilata || comando.size() >= size_t(std::numeric_limits<regoff_t>::max())) return std::string(comando);
  // The line is searched by bounds (REG_STARTEND), so a NUL inside it does
  // not end the search.
  const std::string testo(comando);
  std::string r;
  size_t da = 0;
  while (da < testo.size()) {
    regmatch_t m[1];
    m[0].rm_so = regoff_t(da);
    m[0].rm_eo = regoff_t(testo.size());
    if (regexec(&espressione, testo.c_str(), 1, m, REG_STARTEND) != 0) break;
    r.append(testo, da, size_t(m[0].rm_so) - da);
    r += "drumo";
    da = size_t(m[0].rm_eo);
  }
  r.append(testo, da);
  return r;
}

// The commands of a line. With `redirezioni`, the "|" of ">|" stays in its
// word, so that a forced redirection reads as one.
std::vector<Comando> dividi(std::string_view riga, bool redirezioni) {
  const std::string testo = pulisci(riga);
  std::vector<Comando> r;
  auto pezzo = [&](size_t inizio, size_t fine) {
    if (fine == inizio) return;  // empty pieces are dropped; blank ones stay as empty commands
    Comando c = parole(std::string_view(testo).substr(inizio, fine - inizio), true);
    // Leading environment assignments (FOO=1) are not the command.
    size_t assegnazioni = 0;
    while (assegnazioni < c.size() && c[assegnazioni].find('=') != std::string::npos && c[assegnazioni][0] != '-')
      ++assegnazioni;
    c.erase(c.begin(), c.begin() + long(assegnazioni));
    r.push_back(std::move(c));
  };
  // "&&", ";", "|" (and so "||") and line feeds separate; a single "&" does not.
  size_t inizio = 0;
  for (size_t i = 0; i < testo.size(); ++i) {
    const char c = testo[i];
    if (c == '&' && i + 1 < testo.size() && testo[i + 1] == '&') {
      pezzo(inizio, i);
      inizio = ++i + 1;
    } else if (c == ';' || (c == '|' && !(redirezioni && i > 0 && testo[i - 1] == '>')) || c == '\n') {
      pezzo(inizio, i);
      inizio = i + 1;
    }
  }
  pezzo(inizio, testo.size());
  return r;
}

// The lower-case ASCII `parola` occurs in `testo` in any letter case.
bool contieneInQualsiasiCaso(std::string_view testo, std::string_view parola) {
  for (size_t i = 0; i + parola.size() <= testo.size(); ++i) {
    size_t k = 0;
    while (k < parola.size() && (testo[i + k] | 0x20) == parola[k]) ++k;
    if (k == parola.size()) return true;
  }
  return false;
}

// Where git's subcommand stands in a git command, after git's own options
// ("-C" and "-c" take the next word with them); the command's size when it
// is no git command or names none.
size_t sottocomandoGit(const Comando& c) {
  if (c.empty() || c[0] != "git") return c.size();
  size_t i = 1;
  while (i < c.size() && inizia(c[i], "-")) i += c[i] == "-C" || c[i] == "-c" ? 2 : 1;
  return std::min(i, c.size());
}

// A git commit that skips the hooks with -n, alone or in a cluster of short
// options; a letter that takes a value ends the cluster (-mn is a message).
bool commitSenzaHook(const Comando& c) {
  const size_t i = sottocomandoGit(c);
  if (i >= c.size() || c[i] != "commit") return false;
  for (size_t k = i + 1; k < c.size(); ++k) {
    const std::string& w = c[k];
    if (w == "--") break;
    if (w.size() < 2 || w[0] != '-' || w[1] == '-') continue;
    for (size_t j = 1; j < w.size(); ++j) {
      if (w[j] == 'n') return true;
      if (std::string_view("mFcCt").find(w[j]) != std::string_view::npos) {
        if (j + 1 == w.size()) ++k;  // the value is the next word
        break;
      }
      if (w[j] == 'S' || w[j] == 'u') break;  // an optional value, attached
    }
  }
  return false;
}

bool soloCifre(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cheap test before any splitting: a line without ">" and without the name
// of any command that writes files writes none. Most lines stop here. A name
// glued to a letter or digit is part of a longer word (the "dd" of git add,
// the "tee" of a commit message), which the splitting keeps whole: a quote
// next to it becomes a space, so only those two neighbours rule it out.
bool forseScrive(std::string_view riga) {
  if (riga.find('>') != std::string_view::npos) return true;
  auto incollato = [&](size_t i) {
    if (i >= riga.size()) return false;
    const char c = riga[i];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  for (std::string_view nome : {"tee", "sed", "cp", "mv", "rm", "touch", "truncate", "dd"})
    for (size_t i = riga.find(nome); i != std::string_view::npos; i = riga.find(nome, i + 1))
      if ((i == 0 || !incollato(i - 1)) && !incollato(i + nome.size())) return true;
  return false;
}

// The files one command writes: its redirections' targets, and the
// arguments that the common file commands write, remove or move.
void bersagliDi(const Comando& c, std::vector<std::string>& trovati) {
  std::vector<std::string_view> parole;  // the words that are no redirection
  parole.reserve(c.size());
  for (size_t i = 0; i < c.size(); ++i) {
    const std::string_view w = c[i];
    if (const auto m = w.find('>'); m != std::string_view::npos) {
      // >, >>, >|, &>, &>>, N> and the same glued to a word (x>f).
      const std::string_view prima = w.substr(0, m);
      std::string_view dopo = w.substr(m + 1);
      if (!dopo.empty() && (dopo[0] == '>' || dopo[0] == '|')) dopo.remove_prefix(1);
      if (dopo.empty() && i + 1 < c.size()) dopo = c[++i];
      if (!dopo.empty() && dopo[0] != '&') trovati.emplace_back(dopo);  // >&2 copies a descriptor
      if (!prima.empty() && prima != "&" && !soloCifre(prima)) parole.push_back(prima);
      continue;
    }
    if (w[0] == '<') {
      // Input: its operand is no argument of the command.
      if (w == "<" || w == "<<" || w == "<<<") ++i;
      continue;
    }
    parole.push_back(w);
  }
  if (parole.empty()) return;

  const std::string_view nome = parole[0];
  bool opzioni = true;
  size_t k = 1;
  // The next argument that is no option, or nothing; "--" ends the options.
  // `conValore` names the options whose value is the following word.
  auto prossimo = [&](std::initializer_list<std::string_view> conValore) -> std::optional<std::string_view> {
    while (k < parole.size()) {
      const std::string_view a = parole[k++];
      if (opzioni && a == "--") {
        opzioni = false;
      } else if (opzioni && a.size() > 1 && a[0] == '-') {
        for (std::string_view v : conValore)
          if (a == v) ++k;
      } else {
        return a;
      }
    }
    return std::nullopt;
  };
  auto tutti = [&](std::initializer_list<std::string_view> conValore) {
    while (auto a = prossimo(conValore)) trovati.emplace_back(*a);
  };

  if (nome == "tee" || nome == "mv" || nome == "rm") {
    tutti({});
  } else if (nome == "touch") {
    tutti({"-d", "-t", "-r"});
  } else if (nome == "truncate") {
    tutti({"-s", "-r"});
  } else if (nome == "cp") {
    // The destination is the last of at least two arguments.
    std::optional<std::string_view> ultimo;
    size_t quanti = 0;
    while (auto a = prossimo({"-S", "-t"})) ultimo = a, ++quanti;
    if (quanti >= 2) trovati.emplace_back(*ultimo);
  } else if (nome == "dd") {
    for (size_t j = 1; j < parole.size(); ++j)
      if (inizia(parole[j], "of=") && parole[j].size() > 3) trovati.emplace_back(parole[j].substr(3));
  } else if (nome == "sed") {
    // In place only with -i (alone, with a suffix, or in a cluster) or
    // --in-place; then every argument may be a file, the script included
    // (it vanished if it was quoted, as it usually is).
    bool sulPosto = false;
    for (size_t j = 1; j < parole.size(); ++j) {
      const std::string_view a = parole[j];
      if (a == "--") break;
      if (a == "--in-place" || inizia(a, "--in-place=")) sulPosto = true;
      if (a.size() < 2 || a[0] != '-' || a[1] == '-') continue;
      for (size_t q = 1; q < a.size(); ++q) {
        if (a[q] == 'i') sulPosto = true;
        if (a[q] == 'i' || a[q] == 'e' || a[q] == 'f' || a[q] == 'l') break;
      }
    }
    if (sulPosto) tutti({"-e", "-f", "-l", "--expression", "--file", "--line-length"});
  }
}
}  // namespace

std::vector<Comando> comandi(std::string_view riga) { return dividi(riga, false); }

std::optional<std::string> comandoPericoloso(std::string_view comando, std::string_view tronco,
                                             const std::string& drumo) {
  for (const Comando& c : comandi(comando)) {
    const size_t i = sottocomandoGit(c);
    if (i >= c.size()) continue;
    const std::string& sotto = c[i];
    const std::vector<std::string> argomenti(c.begin() + long(i) + 1, c.end());
    auto ha = [&](auto&& regola) {
      for (const auto& a : argomenti)
        if (regola(a)) return true;
      return false;
    };
    const bool recupero = ha([](const std::string& a) {
      return a == "--abort" || a == "--continue" || a == "--quit" || a == "--skip";
    });
    if (sotto == "merge") {
      if (ha([](const std::string& a) { return a == Nomi::ramoRaccolta; }) || recupero) continue;
      return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + drumo + testoPronto();
    }
    if (sotto == "rebase") {
      if (recupero) continue;
      const std::string remoto = "origin/" + std::string(tronco);
      if (ha([&](const std::string& a) { return a == tronco || a == remoto; }))
        return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + drumo + testoPronto();
      continue;
    }
    if (sotto == "push") return std::string("Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.");
    if (sotto == "add") {
      if (ha([](const std::string& a) { return a == "-A" || a == "--all" || a == "."; }))
        return std::string(
            "Drumo: aggiungi solo i tuoi file, per nome. git add -A prende anche il lavoro degli altri.");
      continue;
    }
  }
  return std::nullopt;
}

std::optional<std::string> comandoRiservato(std::string_view comando, const std::vector<std::string>& riservati) {
  if (riservati.empty()) return std::nullopt;
  std::vector<Comando> voci;
  voci.reserve(riservati.size());
  for (const auto& r : riservati) voci.push_back(parole(r, false));
  for (const Comando& c : comandi(comando)) {
    for (size_t k = 0; k < voci.size(); ++k) {
      const Comando& v = voci[k];
      if (v.empty() || c.size() < v.size()) continue;
      bool uguali = true;
      for (size_t w = 0; w < v.size() && uguali; ++w) uguali = c[w] == v[w];
      if (uguali) return riservati[k];
    }
  }
  return std::nullopt;
}

std::optional<std::string> oltreBudget(const ProgettoRegistro& progetto, const std::string& drumo) {
  if (!(progetto.budget > 0) || !(progetto.spesaOggi > progetto.budget)) return std::nullopt;
  return "Drumo: oggi gli agenti su questo progetto hanno speso " + inDollari(progetto.spesaOggi) +
         ", il tetto è " + inDollari(progetto.budget) +
         ". Fermati qui: salva il lavoro con git commit e lancia " + drumo +
         " pronto \"cosa hai fatto\", oppure chiedi a chi usa Drumo di alzare il tetto.";
}

bool permessoOltreBudget(std::string_view comando) {
  bool qualcuno = false;
  for (const Comando& c : comandi(nomeNudo(comando))) {
    if (c.empty()) continue;
    qualcuno = true;
    const std::string& primo = c[0];
    if (primo != "git" && primo != "cd" && primo != "drumo" && !finisce(primo, "/Helpers/drumo")) return false;
  }
  return qualcuno;
}

std::string quanto(int64_t secondi) {
  if (secondi < 60) return "adesso";
  if (secondi < 120) return "1 minuto fa";
  if (secondi < 3600) return std::to_string(secondi / 60) + " minuti fa";
  if (secondi < 7200) return "1 ora fa";
  return std::to_string(secondi / 3600) + " ore fa";
}

std::optional<std::string> controlliGitSpenti(std::string_view comando) {
  static const std::string messaggio =
      "Drumo: i controlli di git restano accesi: niente --no-verify e niente core.hooksPath.";
  // The raw line on purpose: no quoting can hide the option.
  if (comando.find("--no-verify") != std::string_view::npos || contieneInQualsiasiCaso(comando, "hookspath"))
    return messaggio;
  if (comando.find("commit") == std::string_view::npos) return std::nullopt;
  for (const Comando& c : comandi(comando))
    if (commitSenzaHook(c)) return messaggio;
  return std::nullopt;
}

// A lone `&` sends what stands before it to the background and starts
// another command: the shapes are looked for on each side of it. An `&`
// next to a `>` belongs to a redirection (`&>`, `2>&1`).
static std::vector<Comando> staccaSfondo(const Comando& c) {
  std::vector<Comando> pezzi(1);
  for (const std::string& w : c) {
    size_t inizio = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '&' || (i + 1 < w.size() && w[i + 1] == '>') || (i > 0 && w[i - 1] == '>')) continue;
      if (i > inizio) pezzi.back().push_back(w.substr(inizio, i - inizio));
      pezzi.emplace_back();
      inizio = i + 1;
    }
    if (inizio < w.size()) pezzi.back().push_back(w.substr(inizio));
  }
  return pezzi;
}

std::vector<std::string> bersagli(std::string_view comando) {
  std::vector<std::string> trovati;
  if (!forseScrive(comando)) return trovati;
  for (const Comando& c : dividi(comando, true))
    for (const Comando& pezzo : staccaSfondo(c)) bersagliDi(pezzo, trovati);
  return trovati;
}

}  // namespace Vigile
