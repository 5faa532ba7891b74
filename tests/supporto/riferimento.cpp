#include "tests/supporto/riferimento.h"

#include "core/sistema/processo.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Riferimento {

namespace {

// A failed field unwinds the whole decoding: one bad record makes the file
// absent, so the reader never sees half a registry.
struct Invalido {};

const Json& campo(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  if (it == o.end()) throw Invalido{};
  return *it;
}

const Json& oggetto(const Json& v) {
  if (!v.is_object()) throw Invalido{};
  return v;
}

std::string testo(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_string()) throw Invalido{};
  return v.get<std::string>();
}

bool booleano(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_boolean()) throw Invalido{};
  return v.get<bool>();
}

double numero(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_number()) throw Invalido{};
  return v.get<double>();
}

// An integer: a number without fraction that fits the range. A float literal
// with a zero fraction (12.0) still names a whole number and is accepted.
int64_t intero(const Json& o, const char* chiave, int64_t minimo, int64_t massimo) {
  const Json& v = campo(o, chiave);
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > uint64_t(massimo)) throw Invalido{};
    return int64_t(v.get<uint64_t>());
  }
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n < minimo || n > massimo) throw Invalido{};
    return n;
  }
  if (!v.is_number_float()) throw Invalido{};
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d) throw Invalido{};
  if (d < double(minimo) || d >= -double(std::numeric_limits<int64_t>::min()) || d > double(massimo))
    throw Invalido{};
  return int64_t(d);
}

int64_t intero64(const Json& o, const char* chiave) {
  return intero(o, chiave, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

std::vector<std::string> testi(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_array()) throw Invalido{};
  std::vector<std::string> r;
  r.reserve(v.size());
  for (const Json& e : v) {
    if (!e.is_string()) throw Invalido{};
    r.push_back(e.get<std::string>());
  }
  return r;
}

template <class T, class F>
std::vector<T> elenco(const Json& o, const char* chiave, F decodifica) {
  const Json& v = campo(o, chiave);
  if (!v.is_array()) throw Invalido{};
  std::vector<T> r;
  r.reserve(v.size());
  for (const Json& e : v) r.push_back(decodifica(oggetto(e)));
  return r;
}

// A missing key and an explicit null both mean the record is absent.
template <class F>
auto facoltativo(const Json& o, const char* chiave, F decodifica) -> std::optional<decltype(decodifica(o))> {
  auto it = o.find(chiave);
  if (it == o.end() || it->is_null()) return std::nullopt;
  return decodifica(oggetto(*it));
}

std::optional<bool> booleanoFacoltativo(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw Invalido{};
  return it->get<bool>();
}

Scontro scontro(const Json& o) { return {testo(o, "con"), testi(o, "file")}; }

Lanterna lanterna(const Json& o) {
  return {testo(o, "ramo"), testo(o, "cosa"), numero(o, "quando"),
          int32_t(intero(o, "pid", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))};
}

Sessione sessione(const Json& o) {
  auto stato = statoDa(testo(o, "stato"));
  if (!stato) throw Invalido{};
  return {testo(o, "id"),
          testo(o, "ramo"),
          testo(o, "cartella"),
          testo(o, "radice"),
          *stato,
          intero64(o, "eta"),
          testi(o, "file"),
          testi(o, "sporchi"),
          testo(o, "nota"),
          facoltativo(o, "scontro", scontro),
          testo(o, "remoto"),
          testo(o, "testa")};
}

ProgettoRegistro progetto(const Json& o) {
  return {
      testo(o, "nome"),
      testo(o, "tronco"),
      booleano(o, "guardia"),
      elenco<Sessione>(o, "sessioni", sessione),
      elenco<Sovrapposizione>(o, "sovrapposizioni",
                              [](const Json& s) { return Sovrapposizione{testo(s, "file"), testi(s, "rami")}; }),
      testi(o, "coda"),
      testi(o, "raccolta"),
      elenco<ScontroPrevisto>(o, "previsti",
                              [](const Json& s) { return ScontroPrevisto{testi(s, "rami"), testi(s, "file")}; }),
      elenco<Cicatrice>(o, "cicatrici",
                        [](const Json& s) {
                          return Cicatrice{testo(s, "file"), intero64(s, "volte"), numero(s, "ultimo"),
                                           testi(s, "rami")};
                        }),
      testi(o, "riservati"),
      facoltativo(o, "semaforo", lanterna),
      elenco<Prenotazione>(o, "prenotazioni",
                           [](const Json& s) {
                             return Prenotazione{testo(s, "ramo"), testi(s, "file"), numero(s, "quando")};
                           }),
      facoltativo(o, "verifica",
                  [](const Json& s) {
                    return Verifica{testo(s, "comando"), testo(s, "esito"), numero(s, "quando"), testo(s, "uscita")};
                  }),
      numero(o, "budget"),
      numero(o, "spesaOggi"),
      testi(o, "cartelle"),
      testi(o, "annullabile"),
      booleanoFacoltativo(o, "distruttivi"),
  };
}


bool esadecimale(std::string_view t, size_t i, uint32_t& codice) {
  if (i + 4 > t.size()) return false;
  codice = 0;
  for (size_t k = i; k < i + 4; ++k) {
    const char c = t[k];
    const int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (v < 0) return false;
    codice = codice * 16 + uint32_t(v);
  }
  return true;
}

bool alto(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool basso(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<Json> analizza(std::string_view testo) {
  Json valore = Json::parse(testo.begin(), testo.end(), nullptr, /*allow_exceptions=*/false);
  if (valore.is_discarded()) return std::nullopt;
  return valore;
}

// Walks the text's strings escape by escape; whatever is not a string is
// copied as it stands, for the library to judge.
std::string senzaSurrogatiSoli(std::string_view t) {
  std::string r;
  bool inStringa = false;
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (c == '"') inStringa = !inStringa;
    if (!inStringa || c != '\\' || i + 1 >= t.size()) {
      r += c;
      ++i;
      continue;
    }
    uint32_t codice = 0;
    if (t[i + 1] != 'u' || !esadecimale(t, i + 2, codice)) {
      r.append(t.substr(i, 2));
      i += 2;
      continue;
    }
    uint32_t dopo = 0;
    if (alto(codice) && i + 7 < t.size() && t[i + 6] == '\\' && t[i + 7] == 'u' && esadecimale(t, i + 8, dopo) &&
        basso(dopo)) {
      r.append(t.substr(i, 12));
      i += 12;
      continue;
    }
    if (alto(codice) || basso(codice))
      r += "\\ufffd";
    else
      r.append(t.substr(i, 6));
    i += 6;
  }
  return r;
}

std::optional<Registro> decodificaAlbero(const Json& documento) {
  try {
    const Json& o = oggetto(documento);
    Registro r;
    r.aggiornato = numero(o, "aggiornato");
    const Json& progetti = oggetto(campo(o, "progetti"));
    for (auto it = progetti.begin(); it != progetti.end(); ++it) r.progetti.emplace(it.key(), progetto(oggetto(*it)));
    return r;
  } catch (const Invalido&) {
    return std::nullopt;
  }
}

std::optional<Registro> decodificaRegistro(std::string_view testo) {
  auto albero = analizza(testo);
  return albero ? decodificaAlbero(*albero) : std::nullopt;
}

std::optional<std::vector<std::vector<std::string>>> paroleDiBash(const std::string& riga, const std::string& cartella,
                                                                  const std::string& casa) {
  // Descriptor 3 is the captured output, standard output is dropped and
  // standard error goes to a file beside the line's folder, which must stay
  // empty.
  const std::string errori = cartella + "/.errori-di-bash";
  std::remove(errori.c_str());
  Sistema::Comando c{{"/bin/bash", "--norc", "--noprofile", "-c", "exec 3>&1 1>/dev/null 2>'" + errori + "'\n" + riga},
                     cartella, {{"HOME", casa}, {"LC_ALL", "C.UTF-8"}}, false, true, 5};
  const Sistema::Risultato r = Sistema::esegui(c);
  std::FILE* f = std::fopen(errori.c_str(), "rb");
  const bool zitto = f && std::fgetc(f) == EOF;
  if (f) std::fclose(f);
  std::remove(errori.c_str());
  if (!r.avviato || r.scaduto || !zitto) return std::nullopt;
  // Each run prints "\1\0" and then each word followed by a NUL.
  std::vector<std::vector<std::string>> corse;
  size_t i = 0;
  const std::string& u = r.uscita;
  while (i < u.size()) {
    if (u.compare(i, 2, std::string("\1\0", 2)) != 0) {
      if (corse.empty()) return std::nullopt;  // a word before any run
      const size_t fine = u.find('\0', i);
      if (fine == std::string::npos) return std::nullopt;
      corse.back().push_back(u.substr(i, fine - i));
      i = fine + 1;
    } else {
      corse.emplace_back();
      i += 2;
    }
  }
  return corse;
}

}  // namespace Riferimento
