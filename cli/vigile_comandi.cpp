// How the guard reads shell lines and the daily budget.
#include "cli/vigile_comandi.h"

#include "cli/vigile.h"
#include "core/nomi.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace Vigile {
namespace {

bool inizia(std::string_view testo, std::string_view prefisso) {
  return testo.size() >= prefisso.size() && testo.compare(0, prefisso.size(), prefisso) == 0;
}

bool finisce(std::string_view testo, std::string_view suffisso) {
  return testo.size() >= suffisso.size() &&
         testo.compare(testo.size() - suffisso.size(), suffisso.size(), suffisso) == 0;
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

// The lower-case ASCII `parola` occurs in `testo` in any letter case.
bool contieneInQualsiasiCaso(std::string_view testo, std::string_view parola) {
  for (size_t i = 0; i + parola.size() <= testo.size(); ++i) {
    size_t k = 0;
    while (k < parola.size() && (testo[i + k] | 0x20) == parola[k]) ++k;
    if (k == parola.size()) return true;
  }
  return false;
}

// An entry's words: split at spaces, empty words dropped.
Comando paroleDellaVoce(std::string_view voce) {
  Comando c;
  size_t i = 0;
  while (i < voce.size()) {
    while (i < voce.size() && voce[i] == ' ') ++i;
    const size_t inizio = i;
    while (i < voce.size() && voce[i] != ' ') ++i;
    if (i > inizio) c.emplace_back(voce.substr(inizio, i - inizio));
  }
  return c;
}

// A git commit that skips the hooks with -n, alone or in a cluster of short
// options; a letter that takes a value ends the cluster (-mn is a message).
bool commitSenzaHook(const Lancio& l) {
  const size_t i = sottocomandoGit(l);
  const auto& p = l.parole;
  if (i >= p.size() || !(p[i] == "commit")) return false;
  for (size_t k = i + 1; k < p.size(); ++k) {
    const std::string& w = p[k].testo;
    if (p[k] == "--") break;
    if (!p[k].nota || w.size() < 2 || w[0] != '-' || w[1] == '-') continue;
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

// A word that asks git to skip its hooks or to look for them elsewhere;
// git takes any unambiguous start of a long option.
bool spegneControlli(std::string_view w) {
  if (w.find("--no-verify") != std::string_view::npos || contieneInQualsiasiCaso(w, "hookspath")) return true;
  return w.size() >= 9 && std::string_view("--no-verify").substr(0, w.size()) == w;
}

// A command's options and operands. `corte` are the short letters that take
// a value (the rest of their cluster, else the next word); `lunghe` the long
// options that take the next word when not given one after "=".
struct Opzioni {
  std::vector<const Parola*> operandi;
  std::vector<std::pair<std::string, std::optional<Parola>>> viste;

  bool ha(std::string_view nome) const {
    return std::any_of(viste.begin(), viste.end(), [&](const auto& v) { return v.first == nome; });
  }
  const Parola* valore(std::string_view nome) const {
    for (const auto& v : viste)
      if (v.first == nome && v.second) return &*v.second;
    return nullptr;
  }
};

Opzioni opzioni(const std::vector<Parola>& p, size_t da, std::string_view corte,
                std::initializer_list<std::string_view> lunghe) {
  Opzioni o;
  bool finite = false;
  for (size_t k = da; k < p.size(); ++k) {
    const Parola& w = p[k];
    const std::string& t = w.testo;
    if (finite || !w.nota || t.size() < 2 || t[0] != '-') {
      o.operandi.push_back(&w);
    } else if (t == "--") {
      finite = true;
    } else if (t[1] == '-') {
      const size_t uguale = t.find('=');
      if (uguale != std::string::npos) {
        o.viste.emplace_back(t.substr(0, uguale), Parola{t.substr(uguale + 1)});
      } else if (std::find(lunghe.begin(), lunghe.end(), t) != lunghe.end() && k + 1 < p.size()) {
        o.viste.emplace_back(t, p[++k]);
      } else {
        o.viste.emplace_back(t, std::nullopt);
      }
    } else {
      for (size_t j = 1; j < t.size(); ++j) {
        const std::string nome = std::string("-") + t[j];
        if (corte.find(t[j]) == std::string_view::npos) {
          o.viste.emplace_back(nome, std::nullopt);
        } else if (j + 1 < t.size()) {
          o.viste.emplace_back(nome, Parola{t.substr(j + 1)});
          break;
        } else if (k + 1 < p.size()) {
          o.viste.emplace_back(nome, p[++k]);
        } else {
          o.viste.emplace_back(nome, std::nullopt);
        }
      }
    }
  }
  return o;
}

// The last step of a path, trailing slashes aside; "" for none.
std::string_view ultimoPasso(std::string_view percorso) {
  while (percorso.size() > 1 && percorso.back() == '/') percorso.remove_suffix(1);
  std::string_view nome = percorso.substr(percorso.rfind('/') + 1);
  return nome == "." || nome == ".." ? std::string_view() : nome;
}

// A number of steps to drop, as -p gives it; nothing when it is no number.
std::optional<int> passi(std::string_view t) {
  if (t.empty() || t.size() > 3 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoi(std::string(t));
}

// The files one command writes, removes or replaces.
void bersagliDi(const Lancio& l, std::vector<Bersaglio>& trovati, const LeggiFile& leggi) {
  std::optional<std::string> cartella = l.cartella;
  auto percorso = [&](const Parola& w) -> std::optional<std::string> {
    Lancio dove;
    dove.cartella = cartella;
    return percorsoDi(dove, w);
  };
  auto aggiungi = [&](const Parola& w, bool contenuto = false) {
    if (auto p = percorso(w)) trovati.push_back({std::move(*p), contenuto});
  };
  // What a copy into `destinazione` makes of `sorgente` when it is a folder.
  auto dentro = [&](const Parola& destinazione, const Parola& sorgente) {
    auto d = percorso(destinazione);
    const std::string_view nome = ultimoPasso(sorgente.testo);
    if (d && sorgente.nota && !nome.empty()) trovati.push_back({risolto(*d, nome), false});
  };
  for (const Parola& w : l.scritture) aggiungi(w);

  const std::vector<Parola>& p = l.parole;
  const std::string_view nome = l.programma();
  if (nome.empty()) return;
  if (nome == "tee" || nome == "rmdir" || nome == "unlink" || nome == "shred") {
    for (const Parola* w : opzioni(p, 1, "nsx", {}).operandi) aggiungi(*w);
  } else if (nome == "rm") {
    const Opzioni o = opzioni(p, 1, "", {});
    const bool ricorsivo = o.ha("-r") || o.ha("-R") || o.ha("--recursive");
    for (const Parola* w : o.operandi) aggiungi(*w, ricorsivo);
  } else if (nome == "touch") {
    for (const Parola* w : opzioni(p, 1, "dtr", {"--date", "--reference"}).operandi) aggiungi(*w);
  } else if (nome == "truncate") {
    for (const Parola* w : opzioni(p, 1, "sr", {"--size", "--reference"}).operandi) aggiungi(*w);
  } else if (nome == "dd") {
    for (size_t k = 1; k < p.size(); ++k)
      if (p[k].nota && inizia(p[k].testo, "of=") && p[k].testo.size() > 3) aggiungi(Parola{p[k].testo.substr(3)});
  } else if (nome == "cp" || nome == "mv" || nome == "install" || nome == "ln") {
    const Opzioni o = nome == "install" ? opzioni(p, 1, "mogtS", {"--target-directory", "--suffix", "--mode", "--owner", "--group"})
                                        : opzioni(p, 1, "St", {"--target-directory", "--suffix"});
    const bool sposta = nome == "mv";
    const Parola* cartellaDi = o.valore("-t");
    if (!cartellaDi) cartellaDi = o.valore("--target-directory");
    std::vector<const Parola*> sorgenti = o.operandi;
    if (nome == "install" && (o.ha("-d") || o.ha("--directory"))) {
      for (const Parola* w : sorgenti) aggiungi(*w);
      return;
    }
    if (!cartellaDi) {
      if (sorgenti.size() == 1 && nome == "ln") {
        // One operand: the link lands in the current folder, under its name.
        const std::string_view n = ultimoPasso(sorgenti[0]->testo);
        if (sorgenti[0]->nota && !n.empty()) aggiungi(Parola{std::string(n)});
        return;
      }
      if (sorgenti.size() < 2) return;
      cartellaDi = sorgenti.back();
      sorgenti.pop_back();
      aggiungi(*cartellaDi);
    }
    if (!o.ha("-T") && !o.ha("--no-target-directory"))
      for (const Parola* s : sorgenti) dentro(*cartellaDi, *s);
    if (sposta)
      for (const Parola* s : sorgenti) aggiungi(*s, true);
  } else if (nome == "rsync") {
    const Opzioni o = opzioni(p, 1, "efTBM",
                              {"--rsh", "--rsync-path", "--filter", "--exclude", "--include", "--exclude-from",
                               "--include-from", "--files-from", "--temp-dir", "--compare-dest", "--copy-dest",
                               "--link-dest", "--partial-dir", "--log-file", "--backup-dir", "--suffix", "--chmod",
                               "--chown", "--password-file", "--block-size", "--remote-option"});
    if (o.operandi.size() < 2) return;
    const Parola& destinazione = *o.operandi.back();
    // host:path and rsync:// are elsewhere.
    const std::string& d = destinazione.testo;
    const size_t due = d.find(':');
    if (due != std::string::npos && (d.find('/') == std::string::npos || due < d.find('/'))) return;
    bool cancella = false;
    for (const auto& v : o.viste) cancella |= inizia(v.first, "--delete");
    bool contenuto = cancella;
    for (size_t k = 0; k + 1 < o.operandi.size(); ++k) {
      const Parola& s = *o.operandi[k];
      // A source that ends in "/" lands its contents, under names the line does not tell.
      if (!s.testo.empty() && s.testo.back() == '/') contenuto = true;
      else dentro(destinazione, s);
    }
    aggiungi(destinazione, contenuto);
  } else if (nome == "sed") {
    // In place only with -i (alone, with a suffix, or in a cluster) or
    // --in-place; the script is the first operand unless -e or -f gave one.
    bool sulPosto = false, script = false, finite = false;
    std::vector<const Parola*> operandi;
    for (size_t k = 1; k < p.size(); ++k) {
      const std::string& a = p[k].testo;
      if (finite || !p[k].nota || a.size() < 2 || a[0] != '-') {
        operandi.push_back(&p[k]);
      } else if (a == "--") {
        finite = true;
      } else if (inizia(a, "--")) {
        sulPosto |= a == "--in-place" || inizia(a, "--in-place=");
        if (a == "--expression" || a == "--file") script = true, ++k;
        else if (inizia(a, "--expression=") || inizia(a, "--file=")) script = true;
        else if (a == "--line-length") ++k;
      } else {
        for (size_t q = 1; q < a.size(); ++q) {
          if (a[q] == 'i') {
            sulPosto = true;
            break;  // the rest is the backup's suffix
          }
          if (a[q] == 'e' || a[q] == 'f' || a[q] == 'l') {
            script |= a[q] != 'l';
            if (q + 1 == a.size()) ++k;
            break;
          }
        }
      }
    }
    if (!sulPosto) return;
    for (size_t k = script ? 0 : 1; k < operandi.size(); ++k) aggiungi(*operandi[k]);
  } else if (nome == "perl") {
    bool sulPosto = false, codice = false;
    size_t k = 1;
    for (; k < p.size() && p[k].nota && p[k].testo.size() > 1 && p[k].testo[0] == '-'; ++k) {
      const std::string& a = p[k].testo;
      if (a == "--") {
        ++k;
        break;
      }
      for (size_t q = 1; q < a.size(); ++q) {
        const char c = a[q];
        if (c == 'i') {
          sulPosto = true;
          break;  // the rest is the backup's extension
        }
        if (c == 'e' || c == 'E') {
          codice = true;
          if (q + 1 == a.size()) ++k;
          break;
        }
        if (std::string_view("IMmxCdDlF0").find(c) != std::string_view::npos) {
          if (q + 1 == a.size() && c == 'I') ++k;
          break;  // its value is the rest of the cluster
        }
      }
    }
    if (!sulPosto) return;
    for (size_t j = codice ? k : k + 1; j < p.size(); ++j) aggiungi(p[j]);
  } else if (nome == "git") {
    // git -C DIR works from DIR.
    cartella = cartellaGit(l);
    const size_t i = sottocomandoGit(l);
    if (i >= p.size()) return;
    if (p[i] == "checkout") {
      // Only the paths after "--" are surely paths: without it, a name may
      // be a branch.
      size_t k = i + 1;
      while (k < p.size() && !(p[k] == "--")) ++k;
      for (++k; k < p.size(); ++k) aggiungi(p[k]);
    } else if (p[i] == "restore") {
      const Opzioni o = opzioni(p, i + 1, "s", {"--source"});
      if ((o.ha("--staged") || o.ha("-S")) && !(o.ha("--worktree") || o.ha("-W"))) return;
      for (const Parola* w : o.operandi) aggiungi(*w);
    } else if (p[i] == "apply" && leggi) {
      const Opzioni o = opzioni(p, i + 1, "pC", {"--directory", "--exclude", "--include"});
      // Only looking, or only the index.
      for (std::string_view n : {"--check", "--stat", "--numstat", "--summary", "--cached"})
        if (o.ha(n) && !(n != "--cached" && o.ha("--apply"))) return;
      int togli = 1;
      if (const Parola* v = o.valore("-p"))
        if (auto n = passi(v->testo)) togli = *n;
      std::string prima;
      if (const Parola* d = o.valore("--directory")) prima = d->testo + "/";
      // A patch named on the line is read from -C's folder; one on standard
      // input, from the folder the shell opened it in.
      std::vector<std::optional<std::string>> patch;
      for (const Parola* f : o.operandi) patch.push_back(percorso(*f));
      Lancio shell;
      shell.cartella = l.cartella;
      for (const Parola& w : l.letture) patch.push_back(percorsoDi(shell, w));
      for (const auto& dove : patch)
        if (dove)
          if (auto testo = leggi(*dove))
            for (const std::string& nome : fileDellaPatch(*testo, togli)) aggiungi(Parola{prima + nome});
    }
  } else if (nome == "patch" && leggi) {
    const Opzioni o = opzioni(p, 1, "pdioBFgrVYzD",
                              {"--strip", "--directory", "--input", "--output", "--prefix", "--fuzz",
                               "--reject-file", "--suffix", "--basename-prefix", "--get", "--version-control",
                               "--ifdef", "--quoting-style"});
    if (o.ha("--dry-run")) return;
    int togli = -1;
    for (std::string_view n : {"-p", "--strip"})
      if (const Parola* v = o.valore(n))
        if (auto k = passi(v->testo)) togli = *k;
    for (std::string_view n : {"-d", "--directory"})
      if (const Parola* d = o.valore(n)) cartella = percorso(*d);
    for (std::string_view n : {"-o", "--output"})
      if (const Parola* f = o.valore(n)) {
        aggiungi(*f);
        return;
      }
    // patch [FILE [PATCH]]: a file named on the line is the one it changes.
    if (!o.operandi.empty()) aggiungi(*o.operandi[0]);
    std::vector<const Parola*> patch;
    for (std::string_view n : {"-i", "--input"})
      if (const Parola* f = o.valore(n)) patch.push_back(f);
    if (o.operandi.size() >= 2) patch.push_back(o.operandi[1]);
    for (const Parola& w : l.letture) patch.push_back(&w);
    for (const Parola* f : patch) {
      Lancio dove;
      dove.cartella = l.cartella;
      if (auto p = percorsoDi(dove, *f))
        if (auto testo = leggi(*p))
          for (const std::string& nome : fileDellaPatch(*testo, togli)) aggiungi(Parola{nome});
    }
  }
}
}  // namespace

size_t sottocomandoGit(const Lancio& l) {
  const auto& p = l.parole;
  if (l.programma() != "git") return p.size();
  size_t i = 1;
  while (i < p.size() && p[i].nota && inizia(p[i].testo, "-")) i += p[i] == "-C" || p[i] == "-c" ? 2 : 1;
  return std::min(i, p.size());
}

std::optional<std::string> cartellaGit(const Lancio& l) {
  std::optional<std::string> cartella = l.cartella;
  const auto& p = l.parole;
  for (size_t i = 1; i + 1 < p.size() && p[i].nota && inizia(p[i].testo, "-"); i += p[i] == "-C" || p[i] == "-c" ? 2 : 1)
    if (p[i] == "-C") {
      Lancio dove;
      dove.cartella = cartella;
      cartella = percorsoDi(dove, p[i + 1]);
    }
  return cartella;
}

std::vector<Comando> comandi(std::string_view riga) {
  std::vector<Comando> r;
  for (const Lancio& l : leggiRiga(riga)) {
    Comando c;
    c.reserve(l.parole.size());
    for (const Parola& w : l.parole) c.push_back(w.testo);
    r.push_back(std::move(c));
  }
  return r;
}

std::optional<std::string> comandoPericoloso(std::string_view comando, std::string_view tronco,
                                             const std::string& drumo) {
  return comandoPericoloso(leggiRiga(comando), tronco, drumo);
}

std::optional<std::string> comandoPericoloso(const std::vector<Lancio>& lanci, std::string_view tronco,
                                             const std::string& drumo) {
  for (const Lancio& l : lanci) {
    const size_t i = sottocomandoGit(l);
    if (i >= l.parole.size()) continue;
    const Parola& sotto = l.parole[i];
    auto ha = [&](auto&& regola) {
      for (size_t k = i + 1; k < l.parole.size(); ++k)
        if (regola(l.parole[k])) return true;
      return false;
    };
    const bool recupero =
        ha([](const Parola& a) { return a == "--abort" || a == "--continue" || a == "--quit" || a == "--skip"; });
    if (sotto == "merge") {
      if (ha([](const Parola& a) { return a == Nomi::ramoRaccolta; }) || recupero) continue;
      return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + drumo + testoPronto();
    }
    if (sotto == "rebase") {
      if (recupero) continue;
      const std::string remoto = "origin/" + std::string(tronco);
      if (ha([&](const Parola& a) { return a == tronco || a == remoto; }))
        return "Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: " + drumo + testoPronto();
      continue;
    }
    if (sotto == "push") return std::string("Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.");
    if (sotto == "add") {
      if (ha([](const Parola& a) { return a == "-A" || a == "--all" || a == "."; }))
        return std::string(
            "Drumo: aggiungi solo i tuoi file, per nome. git add -A prende anche il lavoro degli altri.");
      continue;
    }
  }
  return std::nullopt;
}

std::optional<std::string> comandoRiservato(std::string_view comando, const std::vector<std::string>& riservati) {
  if (riservati.empty()) return std::nullopt;
  return comandoRiservato(leggiRiga(comando), riservati);
}

std::optional<std::string> comandoRiservato(const std::vector<Lancio>& lanci, const std::vector<std::string>& riservati) {
  if (riservati.empty()) return std::nullopt;
  std::vector<Comando> voci;
  voci.reserve(riservati.size());
  for (const auto& r : riservati) voci.push_back(paroleDellaVoce(r));
  for (const Lancio& l : lanci) {
    for (size_t k = 0; k < voci.size(); ++k) {
      const Comando& v = voci[k];
      if (v.empty() || l.parole.size() < v.size()) continue;
      bool uguali = true;
      for (size_t w = 0; w < v.size() && uguali; ++w) uguali = l.parole[w] == v[w];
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

bool permessoOltreBudget(std::string_view comando) { return permessoOltreBudget(leggiRiga(comando)); }

bool permessoOltreBudget(const std::vector<Lancio>& lanci) {
  bool qualcuno = false;
  for (const Lancio& l : lanci) {
    if (l.parole.empty()) continue;
    qualcuno = true;
    const Parola& primo = l.parole[0];
    if (!(primo == "git") && !(primo == "cd") && !(primo == "drumo") &&
        !(primo.nota && finisce(primo.testo, "/Helpers/drumo")))
      return false;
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
  return controlliGitSpenti(leggiRiga(comando));
}

std::optional<std::string> controlliGitSpenti(const std::vector<Lancio>& lanci) {
  static const std::string messaggio =
      "Drumo: i controlli di git restano accesi: niente --no-verify e niente core.hooksPath.";
  for (const Lancio& l : lanci) {
    // GIT_CONFIG_PARAMETERS, GIT_CONFIG_KEY_0 and their kin, before a
    // command or exported.
    for (const Parola& a : l.assegnazioni)
      if (contieneInQualsiasiCaso(a.testo, "hookspath")) return messaggio;
    const std::string_view nome = l.programma();
    const bool git = nome == "git" || (!l.parole.empty() && !l.parole[0].nota);
    const bool esporta = nome == "export" || nome == "declare" || nome == "typeset" || nome == "readonly" ||
                         nome == "local" || nome == "env";
    for (size_t k = 1; k < l.parole.size() && (git || esporta); ++k) {
      const std::string& w = l.parole[k].testo;
      if (git ? spegneControlli(w) : contieneInQualsiasiCaso(w, "hookspath")) return messaggio;
    }
    if (git && commitSenzaHook(l)) return messaggio;
  }
  return std::nullopt;
}

std::vector<Bersaglio> bersagli(const std::vector<Lancio>& lanci, const LeggiFile& leggi) {
  std::vector<Bersaglio> trovati;
  for (const Lancio& l : lanci) bersagliDi(l, trovati, leggi);
  return trovati;
}

std::vector<std::string> fileDellaPatch(std::string_view patch, int togli) {
  std::vector<std::string> r;
  auto aggiungi = [&](std::string_view nome) {
    if (nome.size() >= 2 && nome.front() == '"' && nome.back() == '"') nome = nome.substr(1, nome.size() - 2);
    if (nome.empty() || nome == "/dev/null") return;
    if (togli < 0) {
      nome = nome.substr(nome.rfind('/') + 1);
    } else {
      for (int k = 0; k < togli; ++k) {
        const size_t barra = nome.find('/');
        if (barra == std::string_view::npos) return;
        nome.remove_prefix(barra + 1);
      }
    }
    if (!nome.empty() && std::find(r.begin(), r.end(), nome) == r.end()) r.emplace_back(nome);
  };
  for (size_t i = 0; i < patch.size();) {
    size_t fine = patch.find('\n', i);
    if (fine == std::string_view::npos) fine = patch.size();
    std::string_view riga = patch.substr(i, fine - i);
    i = fine + 1;
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    if (inizia(riga, "+++ ") || inizia(riga, "--- ")) {
      riga.remove_prefix(4);
      aggiungi(riga.substr(0, riga.find('\t')));
    } else if (inizia(riga, "rename from ") || inizia(riga, "rename to ")) {
      // git's own lines name the paths without their a/ and b/.
      const int prima = togli;
      togli = 0;
      aggiungi(riga.substr(riga.find(' ', 7) + 1));
      togli = prima;
    }
  }
  return r;
}

}  // namespace Vigile
