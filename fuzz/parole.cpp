// The words of a shell line against bash itself: each input byte picks a
// piece of shell text from a small alphabet (quotes, escapes, operators,
// heredocs, expansions, and a command that prints its words); where our
// reading knows every word the printing commands receive, bash must hand
// them exactly those. The alphabet spells no program but the printer, so
// whatever bash runs is harmless, in a folder of its own.
#include "cli/vigile_riga.h"
#include "comune.h"
#include "tests/supporto/riferimento.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::vector<std::string> pezzi = {
    "P ", "P ", "P ", "a", "b", "x", " ", " ", "\t", "\n", "'", "\"", "\\", "$", "$'", "$\"", "\\n", "\\t",
    "\\x41", "\\'", "\\\"", "\\\\", ";", "(", ")", "{ ", " }", "<<E\n", "<<'E'\n", "<<-E\n", "\nE\n", "\n\tE\n",
    "#", "~", "~/", "=", "a=", "*", "`", "$HOME", "${HOME}", "$PWD", "\"$HOME\"", "$(P ", "4>", "2>&1", "4> x",
    "<<<", "\\\n", "$'\\101'", "$'\\u00e8'", "''", "\"\"", "[", "]", "[[ b > a ]]", "((1))", "{a,b}",
};

const std::string& cartella() {
  static const std::string c = [] {
    char modello[] = "/tmp/drumo-fuzz-parole.XXXXXX";
    const char* fatta = mkdtemp(modello);
    return std::string(fatta ? fatta : "/tmp");
  }();
  return c;
}

// The words each printing command receives, as we read them; nothing when
// one of them is unknown to us.
std::optional<std::vector<std::vector<std::string>>> nostre(const std::string& riga) {
  std::vector<std::vector<std::string>> corse;
  for (const Vigile::Lancio& l : Vigile::leggiRiga(riga, cartella(), cartella())) {
    // A program we cannot name ($PWDx, unset, vanishes and leaves the printer
    // to run) may be the printer.
    if (!l.parole.empty() && !l.parole[0].nota) return std::nullopt;
    if (l.parole.size() < 3 || !(l.parole[0] == "/usr/bin/printf")) continue;
    // A redirection to a file may move the printer's output away.
    if (!l.scritture.empty()) return std::nullopt;
    corse.emplace_back();
    for (size_t k = 3; k < l.parole.size(); ++k) {
      // A word that holds the printer's own mark cannot be told from a new run.
      if (!l.parole[k].nota || l.parole[k].testo.find('\1') != std::string::npos) return std::nullopt;
      corse.back().push_back(l.parole[k].testo);
    }
  }
  return corse;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  if (n > 64) return 0;
  std::string riga = "P ";
  for (size_t i = 0; i < n; ++i) riga += pezzi[dati[i] % pezzi.size()];
  std::string vera;
  for (size_t i = riga.find("P "), da = 0; ; i = riga.find("P ", da)) {
    vera.append(riga, da, i == std::string::npos ? std::string::npos : i - da);
    if (i == std::string::npos) break;
    vera += Riferimento::stampa + " ";
    da = i + 2;
  }
  // bash keeps a backslash that ends the line, or drops it once a single
  // quote has spanned a line before: a quirk no agent's line relies on.
  if (!vera.empty() && vera.back() == '\\') return 0;
  const auto lette = nostre(vera);
  if (!lette) return 0;
  const auto bash = Riferimento::paroleDiBash(vera, cartella(), cartella());
  if (!bash) return 0;
  if (*lette != *bash) {
    auto scrivi = [](const char* chi, const std::vector<std::vector<std::string>>& corse) {
      std::fprintf(stderr, "%s:", chi);
      for (const auto& c : corse) {
        std::fprintf(stderr, " [");
        for (const auto& w : c) std::fprintf(stderr, " <%s>", w.c_str());
        std::fprintf(stderr, " ]");
      }
      std::fprintf(stderr, "\n");
    };
    std::fprintf(stderr, "riga: %s\n", vera.c_str());
    scrivi("noi", *lette);
    scrivi("bash", *bash);
    VERIFICA(*lette == *bash);
  }
  return 0;
}
