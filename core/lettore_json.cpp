#include "core/lettore_json.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool bianco(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool cifra(int c) { return c >= '0' && c <= '9'; }

// The first byte from `q` on that a string's reader must look at: a quote,
// a backslash, a control character or a byte of a multi-byte sequence;
// `fine` when there is none. Most of a registry is paths, so this is most of
// what reading one costs: sixteen bytes at a time where the processor can,
// eight elsewhere.
const char* daGuardare(const char* q, const char* fine) {
#if defined(__SSE2__)
  const __m128i virgolette = _mm_set1_epi8('"'), barra = _mm_set1_epi8('\\'), spazio = _mm_set1_epi8(0x20);
  for (; fine - q >= 16; q += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    // Compared as signed, a byte from 0x80 up is below the space too.
    const __m128i segni =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, virgolette), _mm_cmpeq_epi8(x, barra)), _mm_cmplt_epi8(x, spazio));
    if (const int m = _mm_movemask_epi8(segni)) return q + std::countr_zero(unsigned(m));
  }
#endif
  while (fine - q >= 8) {
    constexpr uint64_t uno = 0x0101010101010101, alto = 0x8080808080808080;
    uint64_t x;
    std::memcpy(&x, q, 8);
    const uint64_t virgolette = x ^ (uno * '"'), barra = x ^ (uno * '\\');
    const uint64_t speciali = ((x - uno * 0x20) & ~x) | ((virgolette - uno) & ~virgolette) | ((barra - uno) & ~barra) | x;
    if (speciali & alto) {
      // A false mark only ever follows a true one, so on a little-endian
      // machine the lowest mark is the byte to look at.
      if constexpr (std::endian::native == std::endian::little) return q + std::countr_zero(speciali & alto) / 8;
      break;
    }
    q += 8;
  }
  for (; q < fine; ++q) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return q;
}

void aggiungiUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

LettoreJson::LettoreJson(std::string_view testo, Surrogati surrogati, Enormi enormi)
    : p_(testo.data()),
      fine_(testo.data() + testo.size()),
      sostituisci_(surrogati == Surrogati::sostituiti),
      infiniti_(enormi == Enormi::infiniti) {
  // A byte order mark may open the text, and only a whole one.
  if (guarda() == 0xEF && !parola("\xEF\xBB\xBF")) rompi();
}

LettoreJson::LettoreJson(int fd, size_t blocco, Surrogati surrogati)
    : fd_(fd),
      dimensione_(blocco > 0 ? blocco : 1),
      blocco_(new char[dimensione_]),
      sostituisci_(surrogati == Surrogati::sostituiti) {
  p_ = fine_ = blocco_.get();
  if (guarda() == 0xEF && !parola("\xEF\xBB\xBF")) rompi();
}

bool LettoreJson::riempi() {
  if (fd_ < 0 || rotto_) return false;
  for (;;) {
    ssize_t n = read(fd_, blocco_.get(), dimensione_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fd_ = -1;
      rompi();
      return false;
    }
    if (n == 0) {
      fd_ = -1;
      return false;
    }
    p_ = blocco_.get();
    fine_ = p_ + n;
    return true;
  }
}

void LettoreJson::spazi() {
  for (;;) {
    while (p_ < fine_ && bianco(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ < fine_ || !riempi()) return;
  }
}

bool LettoreJson::parola(std::string_view attesa) {
  for (char c : attesa)
    if (prendi() != static_cast<unsigned char>(c)) return rompi();
  return true;
}

LettoreJson::Tipo LettoreJson::prossimo() {
  if (rotto_) return Tipo::nessuno;
  spazi();
  switch (guarda()) {
    case '{': return Tipo::oggetto;
    case '[': return Tipo::lista;
    case '"': return Tipo::stringa;
    case 't':
    case 'f': return Tipo::booleano;
    case 'n': return Tipo::nullo;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return Tipo::numero;
    default: rompi(); return Tipo::nessuno;
  }
}

bool LettoreJson::booleano(bool& valore) {
  if (prossimo() != Tipo::booleano) return rompi();
  valore = guarda() == 't';
  return parola(valore ? "true" : "false");
}

bool LettoreJson::nullo() {
  if (prossimo() != Tipo::nullo) return rompi();
  return parola("null");
}

bool LettoreJson::esadecimale(uint32_t& codice) {
  codice = 0;
  for (int i = 0; i < 4; ++i) {
    int c = prendi();
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return rompi();
    codice = codice * 16 + uint32_t(v);
  }
  return true;
}

bool LettoreJson::escape(std::string* valore) {
  char semplice;
  switch (prendi()) {
    case '"': semplice = '"'; break;
    case '\\': semplice = '\\'; break;
    case '/': semplice = '/'; break;
    case 'b': semplice = '\b'; break;
    case 'f': semplice = '\f'; break;
    case 'n': semplice = '\n'; break;
    case 'r': semplice = '\r'; break;
    case 't': semplice = '\t'; break;
    case 'u': semplice = 0; break;
    default: return rompi();
  }
  if (semplice) {
    if (valore) *valore += semplice;
    return true;
  }
  auto aggiungi = [&](uint32_t c) {
    if (valore) aggiungiUtf8(*valore, c);
  };
  constexpr uint32_t sostituto = 0xFFFD;
  uint32_t codice = 0;
  if (!esadecimale(codice)) return false;
  for (;;) {
    if (codice >= 0xDC00 && codice <= 0xDFFF) {
      // A low half with no high one before it.
      if (!sostituisci_) return rompi();
      codice = sostituto;
    }
    if (codice < 0xD800 || codice > 0xDBFF) {
      aggiungi(codice);
      return true;
    }
    // A high half: its low one must follow at once.
    if (!sostituisci_) {
      uint32_t basso = 0;
      if (prendi() != '\\' || prendi() != 'u' || !esadecimale(basso)) return rompi();
      if (basso < 0xDC00 || basso > 0xDFFF) return rompi();
      aggiungi(0x10000 + ((codice - 0xD800) << 10) + (basso - 0xDC00));
      return true;
    }
    if (guarda() != '\\') {
      aggiungi(sostituto);
      return true;
    }
    ++p_;
    if (guarda() != 'u') {
      // Another kind of escape follows the lone half.
      aggiungi(sostituto);
      return escape(valore);
    }
    ++p_;
    uint32_t altro = 0;
    if (!esadecimale(altro)) return false;
    if (altro >= 0xDC00 && altro <= 0xDFFF) {
      aggiungi(0x10000 + ((codice - 0xD800) << 10) + (altro - 0xDC00));
      return true;
    }
    // Not its other half: the lone one is replaced, and the escape after it
    // is read as it stands, itself maybe a high half.
    aggiungi(sostituto);
    codice = altro;
  }
}

// One multi-byte UTF-8 sequence, well formed as RFC 3629 has it: no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool LettoreJson::sequenza(int primo, std::string* valore) {
  int seguito = 0;
  int basso = 0x80, alto = 0xBF;
  if (primo >= 0xC2 && primo <= 0xDF) {
    seguito = 1;
  } else if (primo >= 0xE0 && primo <= 0xEF) {
    seguito = 2;
    if (primo == 0xE0) basso = 0xA0;
    if (primo == 0xED) alto = 0x9F;
  } else if (primo >= 0xF0 && primo <= 0xF4) {
    seguito = 3;
    if (primo == 0xF0) basso = 0x90;
    if (primo == 0xF4) alto = 0x8F;
  } else {
    return rompi();
  }
  if (valore) *valore += char(primo);
  for (int i = 0; i < seguito; ++i) {
    int c = prendi();
    if (c < basso || c > alto) return rompi();
    if (valore) *valore += char(c);
    basso = 0x80;
    alto = 0xBF;
  }
  return true;
}

bool LettoreJson::stringa(std::string& valore) { return leggiStringa(&valore); }

bool LettoreJson::saltaStringa() { return leggiStringa(nullptr); }

bool LettoreJson::stringa(std::string_view& valore) {
  if ((p_ == fine_ || *p_ != '"') && prossimo() != Tipo::stringa) return rompi();
  const char* q = daGuardare(p_ + 1, fine_);
  if (q < fine_ && *q == '"') {
    valore = std::string_view(p_ + 1, size_t(q - p_ - 1));
    p_ = q + 1;
    return true;
  }
  if (!leggiStringa(&decodificata_)) return false;
  valore = decodificata_;
  return true;
}

bool LettoreJson::leggiStringa(std::string* valore) {
  if (valore) valore->clear();
  // Callers have mostly looked at the value already.
  if ((p_ == fine_ || *p_ != '"') && prossimo() != Tipo::stringa) return rompi();
  ++p_;
  for (;;) {
    const char* q = daGuardare(p_, fine_);
    if (valore) valore->append(p_, size_t(q - p_));
    p_ = q;
    if (p_ == fine_) {
      if (!riempi()) return rompi();
      continue;
    }
    int c = static_cast<unsigned char>(*p_++);
    if (c == '"') return true;
    if (c < 0x20) return rompi();
    if (c == '\\') {
      if (!escape(valore)) return false;
    } else if (!sequenza(c, valore)) {
      return false;
    }
  }
}

bool LettoreJson::cifre(bool almenoUna) {
  if (almenoUna && !cifra(guarda())) return rompi();
  while (cifra(guarda())) numero_ += char(prendi());
  return true;
}

bool LettoreJson::numero(Numero& valore) {
  if (prossimo() != Tipo::numero) return rompi();
  numero_.clear();
  const bool negativo = guarda() == '-';
  if (negativo) numero_ += char(prendi());
  if (guarda() == '0')
    numero_ += char(prendi());
  else if (!cifre(true))
    return false;
  bool intero = true;
  if (guarda() == '.') {
    numero_ += char(prendi());
    intero = false;
    if (!cifre(true)) return false;
  }
  if (guarda() == 'e' || guarda() == 'E') {
    numero_ += char(prendi());
    intero = false;
    if (guarda() == '+' || guarda() == '-') numero_ += char(prendi());
    if (!cifre(true)) return false;
  }
  // Integers first, as Json does; one that does not fit 64 bits becomes a double.
  errno = 0;
  if (intero && negativo) {
    long long n = std::strtoll(numero_.c_str(), nullptr, 10);
    if (errno == 0) {
      valore.tipo = Numero::Tipo::intero;
      valore.intero = n;
      return true;
    }
  } else if (intero) {
    unsigned long long n = std::strtoull(numero_.c_str(), nullptr, 10);
    if (errno == 0) {
      valore.tipo = Numero::Tipo::naturale;
      valore.naturale = n;
      return true;
    }
  }
  double d = std::strtod(numero_.c_str(), nullptr);
  if (!std::isfinite(d) && !infiniti_) return rompi();
  valore.tipo = Numero::Tipo::decimale;
  valore.decimale = d;
  return true;
}

bool LettoreJson::apriOggetto() {
  if (prossimo() != Tipo::oggetto) return rompi();
  ++p_;
  pila_.push_back({true, true});
  return true;
}

bool LettoreJson::apriLista() {
  if (prossimo() != Tipo::lista) return rompi();
  ++p_;
  pila_.push_back({false, true});
  return true;
}

bool LettoreJson::chiave(std::string& chiave) {
  if (rotto_ || pila_.empty() || !pila_.back().oggetto) return rompi();
  if (!altroMembro('}')) return false;
  if (!stringa(chiave)) return false;
  spazi();
  if (prendi() != ':') return rompi();
  return true;
}

bool LettoreJson::chiave(std::string_view& chiave) {
  if (rotto_ || pila_.empty() || !pila_.back().oggetto) return rompi();
  if (!altroMembro('}')) return false;
  if ((p_ == fine_ || *p_ != '"') && prossimo() != Tipo::stringa) return rompi();
  // The colon must lie in the block too: reading on to it could overwrite the key.
  const char* q = daGuardare(p_ + 1, fine_);
  if (q + 1 < fine_ && q[0] == '"' && q[1] == ':') {
    chiave = std::string_view(p_ + 1, size_t(q - p_ - 1));
    p_ = q + 2;
    return true;
  }
  if (!leggiStringa(&decodificata_)) return false;
  spazi();
  if (prendi() != ':') return rompi();
  chiave = decodificata_;
  return true;
}

bool LettoreJson::elemento() {
  if (rotto_ || pila_.empty() || pila_.back().oggetto) return rompi();
  return altroMembro(']');
}

bool LettoreJson::altroMembro(char chiusa) {
  spazi();
  int c = guarda();
  if (c == chiusa) {
    ++p_;
    pila_.pop_back();
    return false;
  }
  if (!pila_.back().primo) {
    if (c != ',') return rompi();
    ++p_;
  }
  pila_.back().primo = false;
  return true;
}

bool LettoreJson::stringhe(void (*ogni)(void*, std::string_view), void* dato) {
  if (prossimo() != Tipo::lista) {
    salta();
    return false;
  }
  apriLista();
  bool tutte = true;
  for (;;) {
    // The common case, a plain string whole in the block after its
    // separator, is read in place; anything else as the reader always goes.
    const char* q = p_;
    while (q < fine_ && bianco(static_cast<unsigned char>(*q))) ++q;
    Livello& lista = pila_.back();
    if (q < fine_ && *q == ']') {
      p_ = q + 1;
      pila_.pop_back();
      return tutte;
    }
    bool separata = lista.primo;
    if (!separata && q < fine_ && *q == ',') {
      separata = true;
      for (++q; q < fine_ && bianco(static_cast<unsigned char>(*q));) ++q;
    }
    if (separata && q < fine_ && *q == '"') {
      const char* chiusa = daGuardare(q + 1, fine_);
      if (chiusa < fine_ && *chiusa == '"') {
        lista.primo = false;
        p_ = chiusa + 1;
        ogni(dato, std::string_view(q + 1, size_t(chiusa - q - 1)));
        continue;
      }
    }
    if (!elemento()) return tutte && !rotto_;
    if (prossimo() != Tipo::stringa) {
      if (rotto_) return false;
      salta();
      tutte = false;
      continue;
    }
    std::string_view voce;
    if (!stringa(voce)) return false;
    ogni(dato, voce);
  }
}

bool LettoreJson::salta() {
  const size_t base = pila_.size();
  Numero n;
  bool b;
  for (;;) {
    switch (prossimo()) {
      case Tipo::oggetto: apriOggetto(); break;
      case Tipo::lista: apriLista(); break;
      case Tipo::stringa: saltaStringa(); break;
      case Tipo::numero: numero(n); break;
      case Tipo::booleano: booleano(b); break;
      case Tipo::nullo: nullo(); break;
      case Tipo::nessuno: return false;
    }
    // Close what ends here, up to the next member or element to read.
    for (;;) {
      if (rotto_) return false;
      if (pila_.size() == base) return true;
      std::string_view scartata;
      if (pila_.back().oggetto ? chiave(scartata) : elemento()) break;
    }
  }
}

bool LettoreJson::finito() {
  if (rotto_ || !pila_.empty()) return false;
  spazi();
  // As for Json::parse, a NUL byte ends the text, whatever follows it.
  int c = guarda();
  return c <= 0 && !rotto_;
}
