#include "core/sistema/manuale.h"

namespace Manuale {

namespace {

// One line of text as roff prints it: a backslash and a dash as themselves
// (a dash unescaped may become a hyphen, and options are copied from man
// pages), and a line that would start with a request character made plain.
std::string riga(std::string_view testo) {
  std::string r;
  if (!testo.empty() && (testo[0] == '.' || testo[0] == '\'')) r = "\\&";
  for (char c : testo) {
    if (c == '\\')
      r += "\\e";
    else if (c == '-')
      r += "\\-";
    else
      r += c;
  }
  return r;
}

// Paragraphs separated by blank lines, each line escaped; a blank line
// becomes a paragraph break.
std::string paragrafi(std::string_view testo) {
  std::string r;
  size_t inizio = 0;
  while (inizio <= testo.size()) {
    size_t fine = testo.find('\n', inizio);
    if (fine == std::string_view::npos) fine = testo.size();
    const std::string_view linea = testo.substr(inizio, fine - inizio);
    r += linea.empty() ? std::string(".PP") : riga(linea);
    r += '\n';
    inizio = fine + 1;
  }
  return r;
}

std::string maiuscolo(std::string_view testo) {
  std::string r(testo);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

}  // namespace

std::vector<std::string> formeDelUso(std::string_view lineaUso) {
  constexpr std::string_view prefisso = "Uso: ", separatore = "  |  ";
  if (lineaUso.substr(0, prefisso.size()) == prefisso) lineaUso.remove_prefix(prefisso.size());
  std::vector<std::string> forme;
  for (;;) {
    const size_t dove = lineaUso.find(separatore);
    forme.emplace_back(lineaUso.substr(0, dove));
    if (dove == std::string_view::npos) break;
    lineaUso.remove_prefix(dove + separatore.size());
  }
  return forme;
}

std::string roff(const Pagina& p) {
  std::string r = ".TH " + maiuscolo(p.programma) + " 1 \"\" \"Drumo " + p.versione + "\" \"Drumo\"\n";
  r += ".SH NOME\n" + riga(p.programma) + " \\- " + riga(p.riassunto) + "\n";
  r += ".SH SINTESI\n.nf\n";
  for (const auto& forma : p.sintesi) r += riga(forma) + "\n";
  r += ".fi\n";
  r += ".SH DESCRIZIONE\n" + paragrafi(p.descrizione);
  for (const auto& s : p.sezioni) {
    r += ".SH " + riga(maiuscolo(s.titolo)) + "\n";
    if (!s.testo.empty()) r += paragrafi(s.testo);
    for (const auto& v : s.voci) r += ".TP\n\\fB" + riga(v.termine) + "\\fR\n" + paragrafi(v.spiegazione);
  }
  return r;
}

}  // namespace Manuale
