// The guard's reading of a shell line: one pass over the characters, as the
// shell's own parser goes, collecting the simple commands it would run.
#include "cli/vigile_riga.h"

#include "cli/vigile.h"

#include <algorithm>
#include <cstdint>

namespace Vigile {

std::string_view Lancio::programma() const {
  if (parole.empty() || !parole[0].nota) return {};
  std::string_view p = parole[0].testo;
  return p.substr(p.rfind('/') + 1);
}

std::optional<std::string> percorsoDi(const Lancio& lancio, const Parola& percorso) {
  if (!percorso.nota || percorso.testo.empty()) return std::nullopt;
  if (percorso.testo[0] == '/') return risolto("/", percorso.testo);
  if (!lancio.cartella) return std::nullopt;
  return risolto(*lancio.cartella, percorso.testo);
}

namespace {

// Subshells, substitutions and lines read again, one inside the other: past
// this depth the rest of the line is left unread rather than the stack spent.
constexpr int profonditaMassima = 48;

bool vuoto(char c) { return c == ' ' || c == '\t'; }
bool separa(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
         c == '<' || c == '>';
}
bool cifra(char c) { return c >= '0' && c <= '9'; }
bool lettera(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

std::string_view nomeDi(std::string_view parola) { return parola.substr(parola.rfind('/') + 1); }

// NAME=value or NAME+=value, the name unquoted.
bool assegnazione(std::string_view grezza) {
  if (grezza.empty() || !lettera(grezza[0])) return false;
  size_t k = 1;
  while (k < grezza.size() && (lettera(grezza[k]) || cifra(grezza[k]))) ++k;
  if (k < grezza.size() && grezza[k] == '+') ++k;
  return k < grezza.size() && grezza[k] == '=';
}

void utf8(std::string& r, uint32_t c) {
  if (c < 0x80) {
    r += char(c);
  } else if (c < 0x800) {
    r += char(0xC0 | (c >> 6));
    r += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    r += char(0xE0 | (c >> 12));
    r += char(0x80 | ((c >> 6) & 0x3F));
    r += char(0x80 | (c & 0x3F));
  } else {
    r += char(0xF0 | (c >> 18));
    r += char(0x80 | ((c >> 12) & 0x3F));
    r += char(0x80 | ((c >> 6) & 0x3F));
    r += char(0x80 | (c & 0x3F));
  }
}

int valoreEsadecimale(char c) {
  if (cifra(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What the line knows where a command runs.
struct Stato {
  std::optional<std::string> cartella;
  std::optional<std::string> casa;
};

struct Letta {
  Parola parola;
  std::string_view grezza;  // as written, quotes included
  bool vuota() const { return grezza.empty(); }
};

class Lettore {
public:
  Lettore(std::string_view s, std::vector<Lancio>& trovati, int profondita)
      : s(s), trovati(trovati), profondita(profondita) {}

  // A list of commands up to the end, or up to the `)` that closes it
  // (consumed). In a case body it also ends before `esac` and after `;;`.
  void lista(Stato& st, bool chiusa, bool nelCaso = false) {
    bool dopoTubo = false;
    while (i < s.size()) {
      const char c = s[i];
      if (vuoto(c)) {
        ++i;
      } else if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
        i += 2;
      } else if (c == '#') {
        commento();
      } else if (c == '\n') {
        ++i;
        corpi();
        dopoTubo = false;
      } else if (c == ';') {
        ++i;
        if (i < s.size() && (s[i] == ';' || s[i] == '&')) {
          i += s[i] == ';' && i + 1 < s.size() && s[i + 1] == '&' ? 2 : 1;
          if (nelCaso) return;
        }
        dopoTubo = false;
      } else if (c == '&' || c == '|') {
        // && and || go on in the same shell; a lone & or a pipe runs the
        // command before in a shell of its own.
        ++i;
        if (i < s.size() && (s[i] == c || (c == '|' && s[i] == '&'))) ++i;
        dopoTubo = false;
      } else if (c == ')') {
        ++i;
        if (chiusa) return;
      } else if (nelCaso && parolaChiave("esac")) {
        return;
      } else {
        const Stato prima = st;
        comando(st);
        // The command of a pipe or of the background ran in a shell of its
        // own: its cd is lost.
        size_t j = i;
        while (j < s.size() && vuoto(s[j])) ++j;
        const bool solo = j < s.size() && ((s[j] == '|' && (j + 1 >= s.size() || s[j + 1] != '|')) ||
                                           (s[j] == '&' && (j + 1 >= s.size() || s[j + 1] != '&')));
        if (solo || dopoTubo) st = prima;
        dopoTubo = j < s.size() && s[j] == '|' && (j + 1 >= s.size() || s[j + 1] != '|');
      }
    }
  }

private:
  std::string_view s;
  size_t i = 0;
  std::vector<Lancio>& trovati;
  int profondita;
  struct Atteso {
    std::string fine;
    bool tabulazioni;
  };
  std::vector<Atteso> attesi;  // heredocs whose bodies start after the next line feed

  bool parolaChiave(std::string_view k) const {
    return s.compare(i, k.size(), k) == 0 && (i + k.size() == s.size() || separa(s[i + k.size()]));
  }

  void commento() {
    while (i < s.size() && s[i] != '\n') ++i;
  }

  // The bodies of the heredocs of the line just ended: data, never commands.
  void corpi() {
    for (const Atteso& a : attesi) {
      while (i < s.size()) {
        size_t fine = s.find('\n', i);
        if (fine == std::string_view::npos) fine = s.size();
        std::string_view riga = s.substr(i, fine - i);
        if (a.tabulazioni) riga.remove_prefix(std::min(riga.size(), riga.find_first_not_of('\t')));
        i = std::min(s.size(), fine + 1);
        if (riga == a.fine) break;
      }
    }
    attesi.clear();
  }

  void saltaVuoti() {
    while (i < s.size()) {
      if (vuoto(s[i])) {
        ++i;
      } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
        i += 2;
      } else {
        break;
      }
    }
  }

  // Blanks, line feeds (with the heredocs they end) and comments.
  void saltaRighe() {
    for (;;) {
      saltaVuoti();
      if (i < s.size() && s[i] == '\n') {
        ++i;
        corpi();
      } else if (i < s.size() && s[i] == '#') {
        commento();
      } else {
        return;
      }
    }
  }

  // A nested list run in a shell of its own: a subshell, a substitution.
  void sottoshell(const Stato& st) {
    if (profondita >= profonditaMassima) {
      i = s.size();
      return;
    }
    Stato copia = st;
    ++profondita;
    lista(copia, true);
    --profondita;
  }

  // Another text read as a line: a backquoted substitution, sh -c, eval.
  void rileggi(const std::string& testo, Stato& st) {
    if (profondita >= profonditaMassima) return;
    Lettore altro(testo, trovati, profondita + 1);
    altro.lista(st, false);
  }

  // $(( ... )) and (( ... )): skipped to the matching parentheses.
  void aritmetica() {
    int aperte = 0;
    while (i < s.size()) {
      const char c = s[i++];
      if (c == '(') ++aperte;
      if (c == ')' && --aperte <= 0) return;
    }
  }

  void tilde(Letta& w, const Stato& st) {
    // ~ alone or followed by a slash is the home folder; ~user, ~+ and ~-
    // are not told by the line.
    size_t j = i + 1;
    if (j < s.size() && !separa(s[j]) && s[j] != '/') {
      w.parola.nota = false;
      w.parola.testo += '~';
      ++i;
      return;
    }
    ++i;
    if (st.casa) {
      w.parola.testo += *st.casa;
    } else {
      w.parola.nota = false;
      w.parola.testo += '~';
    }
  }

  // A variable's value as the line knows it: only the home folder and the
  // current folder. Unquoted, a value with blanks or glob characters would
  // be split or expanded further.
  void variabile(Letta& w, std::string_view nome, std::string_view grezzo, const Stato& st, bool virgolette) {
    const std::optional<std::string>* valore = nome == "HOME" ? &st.casa : nome == "PWD" ? &st.cartella : nullptr;
    if (valore && *valore &&
        (virgolette || (*valore)->find_first_of(" \t\n*?[") == std::string::npos)) {
      w.parola.testo += **valore;
      return;
    }
    w.parola.nota = false;
    w.parola.testo += grezzo;
  }

  void dollaro(Letta& w, Stato& st, bool virgolette) {
    const size_t da = i++;
    // Backslashes and line feeds join the lines before the shell reads on.
    while (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == '\n') i += 2;
    if (i >= s.size()) {
      w.parola.testo += '$';
      return;
    }
    const char c = s[i];
    if (c == '\'' && !virgolette) {
      ansiC(w);
    } else if (c == '"' && !virgolette) {
      ++i;
      doppie(w, st);
    } else if (c == '(') {
      if (i + 1 < s.size() && s[i + 1] == '(') {
        aritmetica();
      } else {
        ++i;
        sottoshell(st);
      }
      w.parola.nota = false;
      w.parola.testo += s.substr(da, i - da);
    } else if (c == '{') {
      int aperte = 0;
      while (i < s.size()) {
        const char d = s[i++];
        if (d == '\\') {
          ++i;
        } else if (d == '{') {
          ++aperte;
        } else if (d == '}' && --aperte == 0) {
          break;
        }
      }
      i = std::min(i, s.size());
      const std::string_view grezzo = s.substr(da, i - da);
      const std::string_view nome = grezzo.size() >= 3 ? grezzo.substr(2, grezzo.size() - 3) : std::string_view();
      variabile(w, grezzo.back() == '}' ? nome : std::string_view(), grezzo, st, virgolette);
    } else if (lettera(c)) {
      // A backslash and a line feed join the name's lines, as anywhere else.
      std::string nome;
      while (i < s.size()) {
        if (lettera(s[i]) || cifra(s[i])) nome += s[i++];
        else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
          size_t j = i;
          while (j + 1 < s.size() && s[j] == '\\' && s[j + 1] == '\n') j += 2;
          if (j < s.size() && (lettera(s[j]) || cifra(s[j]))) i = j;
          else break;
        } else break;
      }
      variabile(w, nome, s.substr(da, i - da), st, virgolette);
    } else if (cifra(c) || std::string_view("@*#?-$!").find(c) != std::string_view::npos) {
      ++i;
      w.parola.nota = false;
      w.parola.testo += s.substr(da, i - da);
    } else {
      w.parola.testo += '$';
    }
  }

  // $'...': the backslash escapes of C.
  void ansiC(Letta& w) {
    ++i;  // the quote
    std::string& r = w.parola.testo;
    while (i < s.size() && s[i] != '\'') {
      if (s[i] != '\\' || i + 1 >= s.size()) {
        r += s[i++];
        continue;
      }
      const char e = s[i + 1];
      i += 2;
      switch (e) {
        case 'a': r += '\a'; break;
        case 'b': r += '\b'; break;
        case 'e':
        case 'E': r += '\x1b'; break;
        case 'f': r += '\f'; break;
        case 'n': r += '\n'; break;
        case 'r': r += '\r'; break;
        case 't': r += '\t'; break;
        case 'v': r += '\v'; break;
        case '\\': r += '\\'; break;
        case '\'': r += '\''; break;
        case '"': r += '"'; break;
        case '?': r += '?'; break;
        case 'c':
          if (i < s.size()) r += char(s[i++] & 0x1F);
          break;
        case 'x':
        case 'u':
        case 'U': {
          const int massimo = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          uint32_t v = 0;
          int n = 0;
          while (n < massimo && i < s.size() && valoreEsadecimale(s[i]) >= 0) v = v * 16 + uint32_t(valoreEsadecimale(s[i++])), ++n;
          if (n == 0) {
            r += '\\';
            r += e;
          } else if (e == 'x') {
            r += char(v);
          } else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0) {
            w.parola.nota = false;  // what the shell makes of these depends on its locale
          } else {
            utf8(r, v);
          }
          if (n > 0 && v == 0) w.parola.nota = false;
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            uint32_t v = uint32_t(e - '0');
            for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n) v = v * 8 + uint32_t(s[i++] - '0');
            if ((v & 0xFF) == 0) w.parola.nota = false;  // a NUL ends the word early
            r += char(v & 0xFF);
          } else {
            r += '\\';
            r += e;
          }
      }
    }
    if (i >= s.size()) w.parola.nota = false;  // never closed
    else ++i;
  }

  void doppie(Letta& w, Stato& st) {
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        ++i;
        return;
      }
      if (c == '\\' && i + 1 < s.size() && std::string_view("$`\"\\\n").find(s[i + 1]) != std::string_view::npos) {
        if (s[i + 1] != '\n') w.parola.testo += s[i + 1];
        i += 2;
      } else if (c == '$') {
        dollaro(w, st, true);
      } else if (c == '`') {
        apici(w, st, true);
      } else {
        w.parola.testo += c;
        ++i;
      }
    }
    w.parola.nota = false;  // never closed
  }

  void apici(Letta& w, Stato& st, bool virgolette) {
    const size_t da = i++;
    std::string dentro;
    while (i < s.size() && s[i] != '`') {
      if (s[i] == '\\' && i + 1 < s.size() &&
          (s[i + 1] == '$' || s[i + 1] == '`' || s[i + 1] == '\\' || (virgolette && s[i + 1] == '"'))) {
        dentro += s[i + 1];
        i += 2;
      } else {
        dentro += s[i++];
      }
    }
    if (i < s.size()) ++i;
    Stato copia = st;
    rileggi(dentro, copia);
    w.parola.nota = false;
    w.parola.testo += s.substr(da, i - da);
  }

  // One word, up to the first unquoted blank or operator character.
  Letta parola(Stato& st) {
    Letta w;
    const size_t inizio = i;
    bool dopoUguale = false;  // a tilde right after the = of an assignment is expanded too
    size_t uguale = std::string_view::npos;
    if (i < s.size() && s[i] == '~') tilde(w, st);
    while (i < s.size()) {
      const char c = s[i];
      if (separa(c)) break;
      const bool primoUguale = c == '=' && uguale == std::string_view::npos;
      if (c == '\\') {
        if (i + 1 >= s.size()) {
          w.parola.testo += '\\';
          ++i;
        } else {
          if (s[i + 1] != '\n') w.parola.testo += s[i + 1];
          i += 2;
        }
      } else if (c == '\'') {
        const size_t fine = s.find('\'', i + 1);
        if (fine == std::string_view::npos) {
          w.parola.nota = false;
          w.parola.testo += s.substr(i + 1);
          i = s.size();
        } else {
          w.parola.testo += s.substr(i + 1, fine - i - 1);
          i = fine + 1;
        }
      } else if (c == '"') {
        ++i;
        doppie(w, st);
      } else if (c == '$') {
        dollaro(w, st, false);
      } else if (c == '`') {
        apici(w, st, false);
      } else if (c == '~' && dopoUguale && assegnazione(s.substr(inizio, i - inizio + 1))) {
        tilde(w, st);
      } else {
        if (c == '*' || c == '?' || c == '[') w.parola.nota = false;
        if (c == '{') {
          // A brace expansion makes several words of one.
          size_t j = i + 1;
          bool virgola = false;
          while (j < s.size() && !separa(s[j]) && s[j] != '}') virgola |= s[j] == ',' || (s[j] == '.' && j + 1 < s.size() && s[j + 1] == '.'), ++j;
          if (virgola && j < s.size() && s[j] == '}') w.parola.nota = false;
        }
        w.parola.testo += c;
        ++i;
      }
      if (primoUguale) uguale = i;
      dopoUguale = primoUguale;
    }
    w.grezza = s.substr(inizio, i - inizio);
    return w;
  }

  // A process substitution, <(...) or >(...), read as a subshell; else a word.
  Letta parolaOSostituzione(Stato& st) {
    if (i + 1 < s.size() && (s[i] == '<' || s[i] == '>') && s[i + 1] == '(') {
      const size_t da = i;
      i += 2;
      sottoshell(st);
      Letta w;
      w.parola = {std::string(s.substr(da, i - da)), false};
      w.grezza = s.substr(da, i - da);
      return w;
    }
    return parola(st);
  }

  // A redirection at i, when one starts there: its operator is consumed
  // and its target recorded on the command.
  bool redirezione(Lancio& l, Stato& st) {
    size_t j = i;
    while (j < s.size() && cifra(s[j])) ++j;
    bool tutto = false;  // &> and &>>: both outputs
    if (j == i && j + 1 < s.size() && s[j] == '&' && s[j + 1] == '>') {
      tutto = true;
      ++j;
    }
    if (j >= s.size() || (s[j] != '<' && s[j] != '>')) return false;
    if (j == i && j + 1 < s.size() && s[j + 1] == '(') return false;  // a process substitution
    const char verso = s[j++];
    std::string op(1, verso);
    if (j < s.size()) {
      const char d = s[j];
      if (verso == '>' && (d == '>' || d == '|' || d == '&')) op += d, ++j;
      else if (verso == '<' && (d == '<' || d == '>' || d == '&')) op += d, ++j;
    }
    if (op == "<<" && j < s.size() && (s[j] == '<' || s[j] == '-')) op += s[j++];
    if (tutto && op == ">&") return false;
    i = j;
    saltaVuoti();
    if (i >= s.size() || (separa(s[i]) && !((s[i] == '<' || s[i] == '>') && i + 1 < s.size() && s[i + 1] == '(')))
      return true;  // no target: the shell would refuse the line
    Letta bersaglio = parolaOSostituzione(st);
    if (op == "<<" || op == "<<-") {
      attesi.push_back({bersaglio.parola.testo, op == "<<-"});
      return true;
    }
    if (op == "<<<") return true;
    if (op == ">&" || op == "<&") {
      // A copied descriptor writes no file.
      const std::string& t = bersaglio.parola.testo;
      const bool descrittore =
          bersaglio.parola.nota && !t.empty() &&
          std::all_of(t.begin(), t.end() - (t.back() == '-' ? 1 : 0), [](char c) { return cifra(c); });
      if (descrittore || t == "-") return true;
      (op == ">&" ? l.scritture : l.letture).push_back(std::move(bersaglio.parola));
      return true;
    }
    if (op == "<") l.letture.push_back(std::move(bersaglio.parola));
    else if (op == "<>") l.letture.push_back(bersaglio.parola), l.scritture.push_back(std::move(bersaglio.parola));
    else l.scritture.push_back(std::move(bersaglio.parola));
    return true;
  }

  // [[ ... ]]: < and > compare there, && and || join tests.
  void condizione(Stato& st) {
    for (;;) {
      saltaRighe();
      if (i >= s.size()) return;
      if (parolaChiave("]]")) {
        i += 2;
        return;
      }
      if (separa(s[i])) {
        ++i;
      } else {
        parola(st);
      }
    }
  }

  // for NAME in WORDS; and for ((...)): its words run nothing.
  void intestazioneFor(Stato& st) {
    for (;;) {
      saltaVuoti();
      if (i >= s.size() || s[i] == ';' || s[i] == '\n' || s[i] == '&' || s[i] == '|' || s[i] == ')') return;
      if (s[i] == '(' && i + 1 < s.size() && s[i + 1] == '(') {
        aritmetica();
      } else if (separa(s[i])) {
        ++i;
      } else {
        const Letta w = parola(st);
        if (w.grezza == "do") return;
      }
    }
  }

  // case WORD in PATTERN) LIST ;; ... esac
  void caso(Stato& st) {
    saltaVuoti();
    parola(st);
    saltaRighe();
    if (parolaChiave("in")) i += 2;
    for (;;) {
      saltaRighe();
      while (i < s.size() && s[i] == ';') ++i;
      saltaRighe();
      if (i >= s.size()) return;
      if (parolaChiave("esac")) {
        i += 4;
        return;
      }
      if (s[i] == '(') ++i;
      for (;;) {
        saltaVuoti();
        if (i >= s.size()) return;
        if (s[i] == ')') {
          ++i;
          break;
        }
        if (separa(s[i])) ++i;
        else parola(st);
      }
      if (profondita >= profonditaMassima) {
        i = s.size();
        return;
      }
      ++profondita;
      lista(st, false, true);
      --profondita;
    }
  }

  void comando(Stato& st) {
    Lancio l;
    l.cartella = st.cartella;
    auto inizio = [&] { return l.parole.empty() && l.assegnazioni.empty(); };
    bool redirezioni = false;
    while (i < s.size()) {
      saltaVuoti();
      if (i >= s.size()) break;
      const char c = s[i];
      if (c == '\n' || c == ';' || c == '|' || c == ')' || (c == '&' && !(i + 1 < s.size() && s[i + 1] == '>'))) break;
      if (c == '#') {
        commento();
        break;
      }
      if (redirezione(l, st)) {
        redirezioni = true;
        continue;
      }
      if (c == '(') {
        if (inizio() && !redirezioni) {
          if (i + 1 < s.size() && s[i + 1] == '(') {
            aritmetica();
          } else {
            ++i;
            sottoshell(st);
          }
          continue;
        }
        // NAME ( ): a function's definition; its body follows as commands.
        size_t j = i + 1;
        while (j < s.size() && vuoto(s[j])) ++j;
        if (l.parole.size() == 1 && j < s.size() && s[j] == ')') {
          i = j + 1;
          return;
        }
        ++i;
        break;
      }
      Letta w = parolaOSostituzione(st);
      if (w.vuota()) {
        ++i;  // a character no word can start with
        continue;
      }
      if (inizio() && !redirezioni) {
        const std::string_view k = w.grezza;
        if (k == "{" || k == "}" || k == "!" || k == "if" || k == "then" || k == "else" || k == "elif" ||
            k == "fi" || k == "do" || k == "done" || k == "while" || k == "until" || k == "esac" || k == "coproc")
          continue;
        if (k == "[[") {
          condizione(st);
          continue;
        }
        if (k == "case") {
          caso(st);
          return;
        }
        if (k == "for" || k == "select") {
          intestazioneFor(st);
          return;
        }
        if (k == "function") {
          saltaVuoti();
          parola(st);
          saltaVuoti();
          if (i + 1 < s.size() && s[i] == '(' && s[i + 1] == ')') i += 2;
          return;
        }
      }
      if (l.parole.empty() && assegnazione(w.grezza)) {
        // NAME=(...) assigns an array: its words run nothing.
        if (w.grezza.back() == '=' && i < s.size() && s[i] == '(') {
          int aperte = 0;
          while (i < s.size()) {
            const char d = s[i++];
            if (d == '(') ++aperte;
            if (d == ')' && --aperte == 0) break;
          }
          w.parola.nota = false;
        }
        l.assegnazioni.push_back(std::move(w.parola));
        continue;
      }
      l.parole.push_back(std::move(w.parola));
    }
    concludi(std::move(l), st);
  }

  // The command as run: its wrappers seen through, then what it does to the
  // shell's folder and the lines it reads again.
  void concludi(Lancio l, Stato& st) {
    if (l.parole.empty() && l.assegnazioni.empty() && l.scritture.empty() && l.letture.empty()) return;
    togliInvolucri(l);
    std::vector<Parola>& p = l.parole;
    const std::string_view nome = l.programma();

    if (p.empty()) {
      // A bare assignment changes what the rest of the line knows.
      for (const Parola& a : l.assegnazioni) {
        const std::string_view t = a.testo;
        std::optional<std::string>* cosa = t.rfind("HOME=", 0) == 0 ? &st.casa : t.rfind("PWD=", 0) == 0 ? &st.cartella : nullptr;
        if (!cosa) continue;
        const std::string_view valore = t.substr(t.find('=') + 1);
        if (a.nota && !valore.empty() && valore[0] == '/') *cosa = risolto("/", valore);
        else cosa->reset();
      }
    }
    if (nome == "cd" || nome == "pushd") {
      size_t k = 1;
      while (k < p.size() && p[k].nota && p[k].testo.size() > 1 && p[k].testo[0] == '-' && p[k].testo != "--") ++k;
      if (k < p.size() && p[k] == "--") ++k;
      if (k >= p.size()) {
        st.cartella = nome == "cd" ? st.casa : std::nullopt;
      } else {
        Lancio dove;
        dove.cartella = st.cartella;
        st.cartella = p[k] == "-" ? std::nullopt : percorsoDi(dove, p[k]);
      }
    } else if (nome == "popd") {
      st.cartella.reset();
    }
    // Kept as it is found; `l` stays for the lines it runs, which add theirs.
    trovati.push_back(l);

    if (nome == "sh" || nome == "bash" || nome == "zsh" || nome == "dash" || nome == "ksh" || nome == "mksh" ||
        nome == "ash") {
      size_t k = 1;
      bool c = false;
      while (k < p.size() && p[k].nota) {
        const std::string& w = p[k].testo;
        if (w == "--" || w == "-") {
          ++k;
          break;
        }
        if (w.size() < 2 || (w[0] != '-' && w[0] != '+')) break;
        ++k;
        if (w[1] == '-') {
          if (w == "--rcfile" || w == "--init-file") ++k;
          continue;
        }
        if (w.find('c') != std::string::npos) c = true;
        if (w.find('o') != std::string::npos || w.find('O') != std::string::npos) ++k;
      }
      if (c && k < p.size() && p[k].nota) {
        Stato nuovo = st;
        nuovo.cartella = l.cartella;
        rileggi(p[k].testo, nuovo);
      }
    } else if (nome == "eval") {
      std::string testo;
      for (size_t k = 1; k < p.size(); ++k) {
        if (!p[k].nota) continue;
        if (!testo.empty()) testo += ' ';
        testo += p[k].testo;
      }
      rileggi(testo, st);
    }
  }

  static bool opzione(const Parola& p) { return p.nota && p.testo.size() > 1 && p.testo[0] == '-'; }

  // Drops, from the front of the words, the programs that only run the rest
  // (sudo, env, nice, timeout, xargs ...) with their own options.
  static void togliInvolucri(Lancio& l) {
    std::vector<Parola>& p = l.parole;
    size_t k = 0;
    auto conValore = [&](std::initializer_list<std::string_view> opzioni, std::string_view corte) {
      // Skips the options at k; `opzioni` take the next word as their value,
      // and so does a cluster ending in one of the letters of `corte`.
      while (k < p.size() && opzione(p[k])) {
        const std::string& w = p[k].testo;
        ++k;
        if (w == "--") return;
        bool valore = false;
        for (std::string_view o : opzioni) valore |= w == o;
        if (!valore && w[1] != '-' && w.size() == 2 && corte.find(w[1]) != std::string_view::npos) valore = true;
        if (valore) ++k;
      }
    };
    auto assegnazioni = [&] {
      while (k < p.size() && p[k].nota && assegnazione(p[k].testo)) l.assegnazioni.push_back(p[k++]);
    };
    while (k < p.size() && p[k].nota) {
      const std::string nome(nomeDi(p[k].testo));  // a copy: the words may move
      const size_t qui = k;
      if (nome == "sudo" || nome == "doas") {
        ++k;
        while (k < p.size() && opzione(p[k])) {
          const std::string w = p[k++].testo;
          if (w == "--") break;
          if (w.size() == 2 && std::string_view("ugCDhprtUTR").find(w[1]) != std::string_view::npos && w != "-h") {
            if (w == "-D" && k < p.size()) {
              Lancio dove;
              dove.cartella = l.cartella;
              l.cartella = percorsoDi(dove, p[k]);
            }
            ++k;
          }
        }
        assegnazioni();
      } else if (nome == "command") {
        size_t j = k + 1;
        bool cerca = false;
        while (j < p.size() && opzione(p[j])) cerca |= p[j].testo.find_first_of("vV") != std::string::npos, ++j;
        if (cerca) break;  // command -v only looks the name up
        k = j;
      } else if (nome == "builtin" || nome == "nohup" || nome == "setsid") {
        ++k;
        while (nome == "setsid" && k < p.size() && opzione(p[k])) ++k;
      } else if (nome == "exec") {
        ++k;
        conValore({}, "a");
      } else if (nome == "env") {
        ++k;
        while (k < p.size() && (opzione(p[k]) || p[k] == "-")) {
          const std::string w = p[k++].testo;
          if (w == "--") break;
          if (w == "-u" || w == "-S" || w == "--unset" || w == "--split-string") {
            if (w == "-S" || w == "--split-string") return;  // a line of its own, not read here
            ++k;
          } else if ((w == "-C" || w == "--chdir") && k < p.size()) {
            Lancio dove;
            dove.cartella = l.cartella;
            l.cartella = percorsoDi(dove, p[k++]);
          } else if (w.rfind("--chdir=", 0) == 0) {
            Lancio dove;
            dove.cartella = l.cartella;
            l.cartella = percorsoDi(dove, Parola{w.substr(8)});
          }
        }
        assegnazioni();
      } else if (nome == "nice") {
        ++k;
        conValore({"--adjustment"}, "n");
      } else if (nome == "timeout") {
        ++k;
        conValore({"--signal", "--kill-after"}, "sk");
        if (k < p.size()) ++k;  // the duration
      } else if (nome == "time") {
        ++k;
        while (k < p.size() && opzione(p[k])) {
          const std::string w = p[k++].testo;
          if (w == "--") break;
          if ((w == "-o" || w == "--output") && k < p.size()) l.scritture.push_back(p[k++]);
          else if (w.rfind("--output=", 0) == 0) l.scritture.push_back(Parola{w.substr(9), p[k - 1].nota});
          else if (w == "-f" || w == "--format") ++k;
        }
      } else if (nome == "xargs") {
        ++k;
        conValore({"--arg-file", "--delimiter", "--eof", "--replace", "--max-lines", "--max-args", "--max-procs",
                   "--max-chars", "--process-slot-var"},
                  "adEILnPs");
        if (k >= p.size()) {
          p.resize(qui);
          p.push_back(Parola{"echo"});
          k = qui;
        }
      } else if (nome == "stdbuf") {
        ++k;
        conValore({"--input", "--output", "--error"}, "ioe");
      } else {
        break;
      }
    }
    p.erase(p.begin(), p.begin() + long(std::min(k, p.size())));
  }
};

}  // namespace

std::vector<Lancio> leggiRiga(std::string_view riga, std::string_view cartella, std::string_view casa) {
  std::vector<Lancio> trovati;
  Stato st;
  if (!cartella.empty() && cartella[0] == '/') st.cartella = risolto("/", cartella);
  if (!casa.empty() && casa[0] == '/') st.casa = risolto("/", casa);
  Lettore(riga, trovati, 0).lista(st, false);
  return trovati;
}

}  // namespace Vigile
