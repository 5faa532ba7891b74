#include "core/json.h"

#include "core/sistema/testo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace JsonTesto {

namespace {

// Reads one value into `radice`, keeping the open containers on a stack of
// its own instead of the call stack.
bool leggiValore(LettoreJson& l, Json& radice) {
  using Tipo = LettoreJson::Tipo;
  std::vector<Json*> aperti;
  Json* dove = &radice;
  std::string chiave;
  for (;;) {
    switch (l.prossimo()) {
      case Tipo::oggetto:
        l.apriOggetto();
        *dove = Json::object();
        aperti.push_back(dove);
        break;
      case Tipo::lista:
        l.apriLista();
        *dove = Json::array();
        aperti.push_back(dove);
        break;
      case Tipo::stringa: {
        std::string s;
        if (!l.stringa(s)) return false;
        *dove = std::move(s);
        break;
      }
      case Tipo::numero: {
        LettoreJson::Numero n;
        if (!l.numero(n)) return false;
        using N = LettoreJson::Numero::Tipo;
        // A number beyond any double, where the reader lets one through, is no value.
        *dove = n.tipo == N::intero     ? Json(n.intero)
                : n.tipo == N::naturale ? Json(n.naturale)
                : std::isfinite(n.decimale) ? Json(n.decimale)
                                            : Json(nullptr);
        break;
      }
      case Tipo::booleano: {
        bool b = false;
        if (!l.booleano(b)) return false;
        *dove = b;
        break;
      }
      case Tipo::nullo:
        if (!l.nullo()) return false;
        *dove = nullptr;
        break;
      case Tipo::nessuno: return false;
    }
    // On to the next member or element, closing what ends here. A container
    // is only ever added to at the top of the stack, so the pointers below
    // it stay valid.
    for (;;) {
      if (l.rotto()) return false;
      if (aperti.empty()) return true;
      Json& cima = *aperti.back();
      if (cima.is_object() ? l.chiave(chiave) : l.elemento()) {
        if (cima.is_object()) {
          dove = &cima[chiave];
        } else {
          cima.push_back(nullptr);
          dove = &cima.back();
        }
        break;
      }
      if (l.rotto()) return false;
      aperti.pop_back();
    }
  }
}

// Escapes as the library does: the quote, the backslash and the control
// characters, the common ones by letter and the others as \u00xx; UTF-8 is
// written as it is. A string with invalid UTF-8 is left to the library,
// whose replacement with U+FFFD is then the library's own. Plain bytes are
// passed over eight at a time, as the reader does.
void scriviStringa(std::string_view s, std::string& uscita) {
  const size_t partenza = uscita.size();
  uscita.reserve(partenza + s.size() + 2);
  uscita += '"';
  size_t inizio = 0, i = 0;
  bool utf8Controllato = false;
  while (i < s.size()) {
    while (s.size() - i >= 8) {
      constexpr uint64_t uno = 0x0101010101010101, alto = 0x8080808080808080;
      uint64_t x;
      std::memcpy(&x, s.data() + i, 8);
      const uint64_t virgolette = x ^ (uno * '"'), barra = x ^ (uno * '\\');
      if ((((x - uno * 0x20) & ~x) | ((virgolette - uno) & ~virgolette) | ((barra - uno) & ~barra) | x) & alto) break;
      i += 8;
    }
    if (i == s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // The first byte beyond ASCII: the whole string is checked once.
      if (!utf8Controllato && !(utf8Controllato = Sistema::utf8BenFormato(s))) {
        uscita.resize(partenza);
        uscita += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
      }
      ++i;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    uscita.append(s.substr(inizio, i - inizio));
    inizio = ++i;
    switch (c) {
      case '"': uscita += "\\\""; break;
      case '\\': uscita += "\\\\"; break;
      case '\b': uscita += "\\b"; break;
      case '\t': uscita += "\\t"; break;
      case '\n': uscita += "\\n"; break;
      case '\f': uscita += "\\f"; break;
      case '\r': uscita += "\\r"; break;
      default: {
        static constexpr char cifre[] = "0123456789abcdef";
        uscita += "\\u00";
        uscita += cifre[c >> 4];
        uscita += cifre[c & 0xF];
      }
    }
  }
  uscita.append(s.substr(inizio));
  uscita += '"';
}

// A whole document: one value and nothing after it.
std::optional<Json> documento(LettoreJson& lettore) {
  Json valore;
  if (!leggiValore(lettore, valore) || !lettore.finito()) return std::nullopt;
  return valore;
}

}  // namespace

std::optional<Json> analizza(std::string_view testo, LettoreJson::Surrogati surrogati) {
  LettoreJson lettore(testo, surrogati);
  return documento(lettore);
}

std::optional<Json> analizzaDato(std::string_view testo) {
  LettoreJson lettore(testo, LettoreJson::Surrogati::rifiutati, LettoreJson::Enormi::infiniti);
  return documento(lettore);
}

bool scrivi(const Json& valore, std::string& uscita, int rientro) {
  struct Aperto {
    const Json* valore;
    Json::const_iterator prossimo;
  };
  std::vector<Aperto> pila;
  auto accapo = [&] {
    if (rientro < 0) return;
    uscita += '\n';
    uscita.append(pila.size() * size_t(rientro), ' ');
  };

  // Writes a value, or opens it when it is a non-empty container.
  auto scriviUno = [&](const Json& v) {
    switch (v.type()) {
      case Json::value_t::object:
      case Json::value_t::array:
        if (v.empty()) {
          uscita += v.is_object() ? "{}" : "[]";
        } else {
          uscita += v.is_object() ? '{' : '[';
          pila.push_back({&v, v.cbegin()});
        }
        return true;
      case Json::value_t::string: scriviStringa(v.get_ref<const std::string&>(), uscita); return true;
      case Json::value_t::binary:
      case Json::value_t::discarded: return false;
      default: uscita += v.dump(); return true;
    }
  };

  if (!scriviUno(valore)) return false;
  while (!pila.empty()) {
    Aperto& cima = pila.back();
    if (cima.prossimo == cima.valore->cend()) {
      const char chiusa = cima.valore->is_object() ? '}' : ']';
      pila.pop_back();
      accapo();
      uscita += chiusa;
      continue;
    }
    if (cima.prossimo != cima.valore->cbegin()) uscita += ',';
    accapo();
    if (cima.valore->is_object()) {
      scriviStringa(cima.prossimo.key(), uscita);
      uscita += rientro < 0 ? ":" : ": ";
    }
    const Json& figlio = *cima.prossimo;
    ++cima.prossimo;  // before scriviUno, which may grow the stack and move `cima`
    if (!scriviUno(figlio)) return false;
  }
  return true;
}

std::string compatto(const Json& valore) {
  std::string uscita;
  if (!scrivi(valore, uscita)) return valore.dump(-1, ' ', false, Json::error_handler_t::replace);
  return uscita;
}

std::string bello(const Json& valore) {
  std::string uscita;
  if (!scrivi(valore, uscita, 2)) return valore.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return uscita + "\n";
}

}  // namespace JsonTesto
