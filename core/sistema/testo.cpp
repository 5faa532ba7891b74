#include "core/sistema/testo.h"

#include <array>

namespace Sistema {
namespace {

constexpr std::string_view sostituto = "\xEF\xBF\xBD";

bool continuazione(unsigned char c) { return (c & 0xC0) == 0x80; }

// Of a well-formed sequence starting at `i`, its length; of an ill-formed one,
// minus the length of its maximal valid prefix (at least one byte).
int sequenza(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int lunghezza;
  unsigned char minimo = 0x80, massimo = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    lunghezza = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    lunghezza = 3;
    if (b0 == 0xE0) minimo = 0xA0;   // overlong
    if (b0 == 0xED) massimo = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    lunghezza = 4;
    if (b0 == 0xF0) minimo = 0x90;   // overlong
    if (b0 == 0xF4) massimo = 0x8F;  // beyond U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < lunghezza; ++k) {
    if (i + size_t(k) >= s.size()) return -k;
    const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
    if (k == 1 ? (c < minimo || c > massimo) : !continuazione(c)) return -k;
  }
  return lunghezza;
}

// The white space of Unicode (categories Zs, Zl, Zp, the controls 9 to 13
// and NEL) in UTF-8, beyond the single ASCII bytes.
constexpr std::array<std::string_view, 18> spaziLunghi = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view spazioIdeografico = "\xE3\x80\x80";

bool spazioCorto(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t spazioInTesta(std::string_view s) {
  if (s.empty()) return 0;
  if (spazioCorto(s.front())) return 1;
  for (auto spazio : spaziLunghi)
    if (s.starts_with(spazio)) return spazio.size();
  return s.starts_with(spazioIdeografico) ? spazioIdeografico.size() : 0;
}

size_t spazioInCoda(std::string_view s) {
  if (s.empty()) return 0;
  if (spazioCorto(s.back())) return 1;
  for (auto spazio : spaziLunghi)
    if (s.ends_with(spazio)) return spazio.size();
  return s.ends_with(spazioIdeografico) ? spazioIdeografico.size() : 0;
}

}  // namespace

std::string riparaUtf8(std::string_view byte) {
  std::string testo;
  testo.reserve(byte.size());
  size_t i = 0;
  while (i < byte.size()) {
    int n = sequenza(byte, i);
    if (n > 0) {
      testo.append(byte.substr(i, size_t(n)));
      i += size_t(n);
    } else {
      testo.append(sostituto);
      i += size_t(-n);
    }
  }
  return testo;
}

bool utf8BenFormato(std::string_view byte) {
  size_t i = 0;
  while (i < byte.size()) {
    const int n = sequenza(byte, i);
    if (n <= 0) return false;
    i += size_t(n);
  }
  return true;
}

std::string_view senzaSpazi(std::string_view testo) {
  while (size_t n = spazioInTesta(testo)) testo.remove_prefix(n);
  while (size_t n = spazioInCoda(testo)) testo.remove_suffix(n);
  return testo;
}

std::vector<std::string> pezzi(std::string_view testo, char separatore) {
  std::vector<std::string> risultato;
  size_t inizio = 0;
  while (inizio < testo.size()) {
    size_t fine = testo.find(separatore, inizio);
    if (fine == std::string_view::npos) fine = testo.size();
    if (fine > inizio) risultato.emplace_back(testo.substr(inizio, fine - inizio));
    inizio = fine + 1;
  }
  return risultato;
}

std::string_view inizioUtf8(std::string_view testo, size_t massimo) {
  if (testo.size() <= massimo) return testo;
  size_t fine = massimo;
  while (fine > 0 && continuazione(static_cast<unsigned char>(testo[fine]))) --fine;
  return testo.substr(0, fine);
}

std::string_view fineUtf8(std::string_view testo, size_t massimo) {
  if (testo.size() <= massimo) return testo;
  size_t inizio = testo.size() - massimo;
  while (inizio < testo.size() && continuazione(static_cast<unsigned char>(testo[inizio]))) ++inizio;
  return testo.substr(inizio);
}

}  // namespace Sistema
