// A strict JSON reader that hands out one value at a time, from memory or
// from a file read in blocks, so that a large document decodes straight into
// its structs: no tree of values, and never the whole text in memory.
// Unless a caller loosens it (lone surrogates, numbers beyond a double), it
// accepts exactly what Json::parse accepts by default: UTF-8 checked, a
// leading byte order mark skipped, integers typed as Json types them.
// Every JSON text Drumo reads goes through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class LettoreJson {
public:
  enum class Tipo { nessuno, oggetto, lista, stringa, numero, booleano, nullo };

  /// A number as Json keeps it: a negative integer, a non-negative integer,
  /// or (a fraction, an exponent, or an integer too long for 64 bits) a double.
  struct Numero {
    enum class Tipo { intero, naturale, decimale };
    Tipo tipo = Tipo::intero;
    int64_t intero = 0;
    uint64_t naturale = 0;
    double decimale = 0;
  };

  /// What a `\uD83D` escape without its other half reads as. JSON's grammar
  /// allows it, a model's broken emoji produces it, and a strict reader turns
  /// the whole text away for it: the agents' input reads it as U+FFFD, while
  /// Drumo's own files, which only Drumo writes, stay strict.
  enum class Surrogati { rifiutati, sostituiti };

  /// What a number beyond any double (1e999) reads as. JSON's grammar allows
  /// it and a strict reader turns the whole text away for it: Drumo's data
  /// files read it as an infinite double, for the caller to take as no value
  /// of its key alone.
  enum class Enormi { rifiutati, infiniti };

  explicit LettoreJson(std::string_view testo, Surrogati surrogati = Surrogati::rifiutati,
                       Enormi enormi = Enormi::rifiutati);
  /// Reads the open file `fd` block by block; the caller closes it. A read
  /// error counts as broken text.
  explicit LettoreJson(int fd, size_t blocco = 1 << 16, Surrogati surrogati = Surrogati::rifiutati);
  LettoreJson(const LettoreJson&) = delete;
  LettoreJson& operator=(const LettoreJson&) = delete;

  /// The kind of the next value, from its first character; `nessuno` once
  /// the text is broken. Each value is then read with the call of its kind,
  /// or skipped with `salta`.
  Tipo prossimo();
  bool stringa(std::string& valore);
  /// As `stringa`, as a view that holds until the next call on the reader:
  /// most strings lie whole in the text read and need no decoding, and are
  /// then not copied at all.
  bool stringa(std::string_view& valore);
  /// Checks a string as strictly as `stringa`, keeping nothing of it.
  bool saltaStringa();
  bool numero(Numero& valore);
  bool booleano(bool& valore);
  bool nullo();

  /// Enters an object; `chiave` then reads each member's key and colon, and
  /// answers false at the closing brace (consumed) or when the text breaks.
  /// The caller reads or skips the member's value before the next `chiave`.
  bool apriOggetto();
  bool chiave(std::string& chiave);
  /// As `chiave`, as a view that holds until the next call on the reader.
  bool chiave(std::string_view& chiave);
  /// Enters an array; `elemento` answers whether another element follows,
  /// false at the closing bracket (consumed) or when the text breaks.
  bool apriLista();
  bool elemento();

  /// Reads a list of strings, handing each to `ogni` as a view that holds
  /// for the call; answers whether the value was a list of strings only. A
  /// value of another kind, or an element that is not a string, is skipped,
  /// still checked as strictly. A registry is mostly such lists, of paths.
  template <class F>
  bool stringhe(F&& ogni) {
    using Funzione = std::remove_reference_t<F>;
    return stringhe([](void* f, std::string_view s) { (*static_cast<Funzione*>(f))(s); },
                    const_cast<void*>(static_cast<const void*>(std::addressof(ogni))));
  }

  /// Skips one value of any kind, checking it as strictly, without recursion
  /// however deep it nests.
  bool salta();

  /// True when nothing broke and only white space follows the value read.
  bool finito();
  bool rotto() const { return rotto_; }

private:
  /// Past the separator before the next member of the open object or list;
  /// false at its closing character (consumed, the container closed) or on a fault.
  bool altroMembro(char chiusa);
  bool stringhe(void (*ogni)(void*, std::string_view), void* dato);
  struct Livello {
    bool oggetto;
    bool primo;
  };

  const char* p_ = nullptr;
  const char* fine_ = nullptr;
  int fd_ = -1;
  size_t dimensione_ = 0;
  std::unique_ptr<char[]> blocco_;
  bool rotto_ = false;
  bool sostituisci_ = false;
  bool infiniti_ = false;
  std::vector<Livello> pila_;
  std::string numero_;
  std::string decodificata_;

  bool riempi();
  int guarda() { return p_ < fine_ || riempi() ? static_cast<unsigned char>(*p_) : -1; }
  int prendi() {
    int c = guarda();
    if (c >= 0) ++p_;
    return c;
  }
  bool rompi() {
    rotto_ = true;
    p_ = fine_;
    return false;
  }
  void spazi();
  bool parola(std::string_view attesa);
  bool leggiStringa(std::string* valore);
  bool sequenza(int primo, std::string* valore);
  bool escape(std::string* valore);
  bool esadecimale(uint32_t& codice);
  bool cifre(bool almenoUna);
};
