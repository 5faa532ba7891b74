#include "core/registro.h"

#include "core/dove.h"
#include "core/sistema/file.h"

#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

constexpr std::string_view nomiStati[] = {"lavora", "fermo", "pronto", "inCoda", "unito", "daSistemare"};

// ---- The fields of every record, written once ----
//
// Each record lists its fields as key, member and whether the key must be
// there; the member's type says how its value is read and written. The
// decoder and the encoder below both walk these lists, so a new field is one
// line here.

template <class R, class T>
struct Campo {
  std::string_view chiave;
  T R::*membro;
  bool richiesto;
  /// A session's list of files: the one part of the registry that grows
  /// with the project, and that a reader asking about one file can thin.
  bool percorsi = false;
};

template <class T>
struct Facoltativo : std::false_type {};
template <class T>
struct Facoltativo<std::optional<T>> : std::true_type {};

template <class R, class T>
constexpr Campo<R, T> richiesto(std::string_view chiave, T R::*membro) {
  static_assert(!Facoltativo<T>::value, "a required field holds a value");
  return {chiave, membro, true};
}

constexpr Campo<Sessione, std::vector<std::string>> percorsi(std::string_view chiave,
                                                             std::vector<std::string> Sessione::*membro) {
  return {chiave, membro, true, true};
}

/// Left out when absent; a missing key and an explicit null read as absent.
template <class R, class T>
constexpr Campo<R, std::optional<T>> facoltativo(std::string_view chiave, std::optional<T> R::*membro) {
  return {chiave, membro, false};
}

template <class R>
struct Schema;

template <>
struct Schema<Scontro> {
  static constexpr auto campi = std::tuple{richiesto("con", &Scontro::con), richiesto("file", &Scontro::file)};
};

template <>
struct Schema<Sessione> {
  static constexpr auto campi = std::tuple{
      richiesto("id", &Sessione::id),           richiesto("ramo", &Sessione::ramo),
      richiesto("cartella", &Sessione::cartella), richiesto("radice", &Sessione::radice),
      richiesto("stato", &Sessione::stato),     richiesto("eta", &Sessione::eta),
      percorsi("file", &Sessione::file),        percorsi("sporchi", &Sessione::sporchi),
      richiesto("nota", &Sessione::nota),       facoltativo("scontro", &Sessione::scontro),
      richiesto("remoto", &Sessione::remoto),   richiesto("testa", &Sessione::testa),
      facoltativo("aspetta", &Sessione::aspetta),
  };
};

template <>
struct Schema<Sovrapposizione> {
  static constexpr auto campi =
      std::tuple{richiesto("file", &Sovrapposizione::file), richiesto("rami", &Sovrapposizione::rami)};
};

template <>
struct Schema<ScontroPrevisto> {
  static constexpr auto campi =
      std::tuple{richiesto("rami", &ScontroPrevisto::rami), richiesto("file", &ScontroPrevisto::file)};
};

template <>
struct Schema<Cicatrice> {
  static constexpr auto campi = std::tuple{richiesto("file", &Cicatrice::file), richiesto("volte", &Cicatrice::volte),
                                           richiesto("ultimo", &Cicatrice::ultimo), richiesto("rami", &Cicatrice::rami)};
};

template <>
struct Schema<Prenotazione> {
  static constexpr auto campi = std::tuple{richiesto("ramo", &Prenotazione::ramo), richiesto("file", &Prenotazione::file),
                                           richiesto("quando", &Prenotazione::quando)};
};

template <>
struct Schema<Verifica> {
  static constexpr auto campi = std::tuple{richiesto("comando", &Verifica::comando), richiesto("esito", &Verifica::esito),
                                           richiesto("quando", &Verifica::quando), richiesto("uscita", &Verifica::uscita)};
};

template <>
struct Schema<Lanterna> {
  static constexpr auto campi = std::tuple{richiesto("ramo", &Lanterna::ramo), richiesto("cosa", &Lanterna::cosa),
                                           richiesto("quando", &Lanterna::quando), richiesto("pid", &Lanterna::pid)};
};

template <>
struct Schema<ProgettoRegistro> {
  static constexpr auto campi = std::tuple{
      richiesto("nome", &ProgettoRegistro::nome),
      richiesto("tronco", &ProgettoRegistro::tronco),
      richiesto("guardia", &ProgettoRegistro::guardia),
      richiesto("sessioni", &ProgettoRegistro::sessioni),
      richiesto("sovrapposizioni", &ProgettoRegistro::sovrapposizioni),
      richiesto("coda", &ProgettoRegistro::coda),
      richiesto("raccolta", &ProgettoRegistro::raccolta),
      richiesto("previsti", &ProgettoRegistro::previsti),
      richiesto("cicatrici", &ProgettoRegistro::cicatrici),
      richiesto("riservati", &ProgettoRegistro::riservati),
      facoltativo("semaforo", &ProgettoRegistro::semaforo),
      richiesto("prenotazioni", &ProgettoRegistro::prenotazioni),
      facoltativo("verifica", &ProgettoRegistro::verifica),
      richiesto("budget", &ProgettoRegistro::budget),
      richiesto("spesaOggi", &ProgettoRegistro::spesaOggi),
      richiesto("cartelle", &ProgettoRegistro::cartelle),
      richiesto("annullabile", &ProgettoRegistro::annullabile),
      facoltativo("distruttivi", &ProgettoRegistro::distruttivi),
  };
};

template <>
struct Schema<Registro> {
  static constexpr auto campi =
      std::tuple{richiesto("aggiornato", &Registro::aggiornato), richiesto("progetti", &Registro::progetti)};
};

template <class R>
concept Record = requires { Schema<R>::campi; };

template <class R>
constexpr size_t quantiCampi = std::tuple_size_v<std::remove_const_t<decltype(Schema<R>::campi)>>;

// One bit per field, in the order of the list.
template <class R>
constexpr uint32_t richiesti() {
  static_assert(quantiCampi<R> <= 32);
  uint32_t maschera = 0;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((maschera |= std::get<I>(Schema<R>::campi).richiesto ? 1u << I : 0u), ...);
  }(std::make_index_sequence<quantiCampi<R>>{});
  return maschera;
}

// ---- Decoding, value by value from the text ----
//
// Every reader below consumes exactly one value and answers whether it had
// the right shape; a value of the wrong shape is skipped, still checked as
// JSON. Broken JSON stops the reader at once, and the whole decoding fails.
// A null destination checks the value and keeps nothing of it.

using Tipo = LettoreJson::Tipo;

bool errato(LettoreJson& l) {
  l.salta();
  return false;
}

// An integer: a number without fraction that fits the range. A float literal
// with a zero fraction (12.0) still names a whole number and is accepted.
std::optional<int64_t> interoDa(const LettoreJson::Numero& n, int64_t minimo, int64_t massimo) {
  using T = LettoreJson::Numero::Tipo;
  if (n.tipo == T::intero) {
    if (n.intero < minimo || n.intero > massimo) return std::nullopt;
    return n.intero;
  }
  if (n.tipo == T::naturale) {
    if (n.naturale > uint64_t(massimo)) return std::nullopt;
    return int64_t(n.naturale);
  }
  double d = n.decimale;
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  if (d < double(minimo) || d >= -double(std::numeric_limits<int64_t>::min()) || d > double(massimo))
    return std::nullopt;
  return int64_t(d);
}

// What a reader asking about one file keeps of the sessions' lists of
// files: the first entry of each, so that an empty list stays empty and a
// full one full, and the entries whose last component is `nome`. Every
// entry is still read and checked, into one buffer for all of them.
struct Filtro {
  std::string_view nome;

  bool tiene(std::string_view voce) const {
    if (voce.size() < nome.size()) return false;
    // The separator first: most entries of another name end elsewhere.
    const size_t inizio = voce.size() - nome.size();
    return (inizio == 0 || voce[inizio - 1] == '/') && voce.substr(inizio) == nome;
  }
};

bool leggi(LettoreJson& l, std::string* v, Filtro*) {
  if (l.prossimo() != Tipo::stringa) return errato(l);
  return v ? l.stringa(*v) : l.saltaStringa();
}

bool leggi(LettoreJson& l, bool* v, Filtro*) {
  if (l.prossimo() != Tipo::booleano) return errato(l);
  bool b = false;
  if (!l.booleano(b)) return false;
  if (v) *v = b;
  return true;
}

bool leggi(LettoreJson& l, double* v, Filtro*) {
  if (l.prossimo() != Tipo::numero) return errato(l);
  LettoreJson::Numero n;
  if (!l.numero(n)) return false;
  using T = LettoreJson::Numero::Tipo;
  if (v) *v = n.tipo == T::intero ? double(n.intero) : n.tipo == T::naturale ? double(n.naturale) : n.decimale;
  return true;
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
bool leggi(LettoreJson& l, I* v, Filtro*) {
  if (l.prossimo() != Tipo::numero) return errato(l);
  LettoreJson::Numero n;
  if (!l.numero(n)) return false;
  auto r = interoDa(n, std::numeric_limits<I>::min(), std::numeric_limits<I>::max());
  if (!r) return false;
  if (v) *v = I(*r);
  return true;
}

bool leggi(LettoreJson& l, StatoSessione* v, Filtro*) {
  if (l.prossimo() != Tipo::stringa) return errato(l);
  std::string_view testo;
  if (!l.stringa(testo)) return false;
  auto stato = statoDa(testo);
  if (stato && v) *v = *stato;
  return stato.has_value();
}

template <Record R>
bool leggi(LettoreJson& l, R* r, Filtro* f);

template <class T>
bool leggi(LettoreJson& l, std::vector<T>* v, Filtro* f) {
  if (v) v->clear();
  if (l.prossimo() != Tipo::lista) return errato(l);
  l.apriLista();
  bool buono = true;
  while (l.elemento())
    if (!leggi(l, v ? &v->emplace_back() : static_cast<T*>(nullptr), f)) buono = false;
  return buono && !l.rotto();
}

// A list of strings keeps each as it is read, and a reader asking about one
// file keeps of a session's list only what `Filtro` lets through.
bool leggiStringhe(LettoreJson& l, std::vector<std::string>* v, const Filtro* f) {
  if (v) v->clear();
  const bool buono = l.stringhe([&](std::string_view voce) {
    if (v && (!f || v->empty() || f->tiene(voce))) v->emplace_back(voce);
  });
  return buono && !l.rotto();
}

bool leggi(LettoreJson& l, std::vector<std::string>* v, Filtro*) { return leggiStringhe(l, v, nullptr); }

bool leggiPercorsi(LettoreJson& l, std::vector<std::string>* v, Filtro* f) { return leggiStringhe(l, v, f); }

template <class T>
bool leggi(LettoreJson& l, std::optional<T>* v, Filtro* f) {
  if (l.prossimo() == Tipo::nullo) {
    if (v) v->reset();
    return l.nullo();
  }
  if (!v) return leggi(l, static_cast<T*>(nullptr), f);
  v->emplace();
  if (leggi(l, &**v, f)) return true;
  v->reset();
  return false;
}

// Projects by their folder. As in a parsed object the last of a key given
// twice counts, so a broken project fails the registry only when no later
// project of the same key replaces it.
bool leggi(LettoreJson& l, std::map<std::string, ProgettoRegistro>* progetti, Filtro* f) {
  if (progetti) progetti->clear();
  if (l.prossimo() != Tipo::oggetto) return errato(l);
  l.apriOggetto();
  std::set<std::string> errati;
  std::string chiave;
  while (l.chiave(chiave)) {
    ProgettoRegistro p;
    if (leggi(l, progetti ? &p : nullptr, f)) {
      if (progetti) progetti->insert_or_assign(chiave, std::move(p));
      errati.erase(chiave);
    } else {
      if (progetti) progetti->erase(chiave);
      errati.insert(chiave);
    }
  }
  return !l.rotto() && errati.empty();
}

// The fields of one record as its members come. A key may come twice: as
// in a parsed object the last one counts, so a bad value fails the record
// only when no later member of the same key replaces it.
class Campi {
public:
  void segna(size_t campo, bool buono) {
    visti_ |= 1u << campo;
    if (buono)
      errati_ &= ~(1u << campo);
    else
      errati_ |= 1u << campo;
  }
  bool validi(uint32_t richiesti) const { return (visti_ & richiesti) == richiesti && errati_ == 0; }

private:
  uint32_t visti_ = 0;
  uint32_t errati_ = 0;
};

// Reads the value of a known key into its field and marks it; false for a
// key the record does not know.
template <class R, size_t... I>
bool membro(LettoreJson& l, R* r, Filtro* f, std::string_view chiave, Campi& campi, std::index_sequence<I...>) {
  auto uno = [&](auto indice) {
    constexpr auto campo = std::get<decltype(indice)::value>(Schema<R>::campi);
    if (chiave != campo.chiave) return false;
    auto* destinazione = r ? &(r->*campo.membro) : nullptr;
    if constexpr (campo.percorsi)
      campi.segna(decltype(indice)::value, leggiPercorsi(l, destinazione, f));
    else
      campi.segna(decltype(indice)::value, leggi(l, destinazione, f));
    return true;
  };
  return (uno(std::integral_constant<size_t, I>{}) || ...);
}

template <Record R>
bool leggi(LettoreJson& l, R* r, Filtro* f) {
  if (l.prossimo() != Tipo::oggetto) return errato(l);
  l.apriOggetto();
  Campi campi;
  std::string_view chiave;
  while (l.chiave(chiave))
    if (!membro(l, r, f, chiave, campi, std::make_index_sequence<quantiCampi<R>>{})) l.salta();
  return !l.rotto() && campi.validi(richiesti<R>());
}

// A whole document: one record and nothing after it.
template <Record R>
std::optional<R> documento(LettoreJson& l, Filtro* f = nullptr) {
  R r;
  if (!leggi(l, &r, f) || !l.finito()) return std::nullopt;
  return r;
}

// ---- Encoding, from the same lists ----

Json valore(const std::string& v) { return v; }
Json valore(bool v) { return v; }
Json valore(double v) { return v; }
Json valore(int64_t v) { return v; }
Json valore(int32_t v) { return v; }
Json valore(StatoSessione v) { return std::string(testoStato(v)); }

template <Record R>
Json valore(const R& r);

template <class T>
Json valore(const std::vector<T>& v) {
  Json lista = Json::array();
  for (const auto& e : v) lista.push_back(valore(e));
  return lista;
}

Json valore(const std::map<std::string, ProgettoRegistro>& progetti) {
  Json o = Json::object();
  for (const auto& [chiave, p] : progetti) o[std::string(chiave)] = valore(p);
  return o;
}

// Every required key is written, also when it holds its default; an absent
// optional record is left out, never written as null.
template <Record R>
Json valore(const R& r) {
  Json o = Json::object();
  std::apply(
      [&](const auto&... campo) {
        auto uno = [&](const auto& c) {
          const auto& v = r.*c.membro;
          if constexpr (Facoltativo<std::remove_cvref_t<decltype(v)>>::value) {
            if (v) o[std::string(c.chiave)] = valore(*v);
          } else {
            o[std::string(c.chiave)] = valore(v);
          }
        };
        (uno(campo), ...);
      },
      Schema<R>::campi);
  return o;
}

}  // namespace

std::string_view testoStato(StatoSessione stato) { return nomiStati[size_t(stato)]; }

std::optional<StatoSessione> statoDa(std::string_view testo) {
  for (size_t i = 0; i < std::size(nomiStati); ++i)
    if (nomiStati[i] == testo) return StatoSessione(i);
  return std::nullopt;
}

std::optional<Registro> decodificaRegistro(std::string_view testo) {
  LettoreJson lettore(testo);
  return documento<Registro>(lettore);
}

std::optional<Registro> decodificaRegistro(LettoreJson& lettore) { return documento<Registro>(lettore); }

std::optional<Registro> decodificaRegistroPer(std::string_view testo, std::string_view nome) {
  LettoreJson lettore(testo);
  Filtro filtro{nome};
  return documento<Registro>(lettore, &filtro);
}

std::optional<Lanterna> decodificaLanterna(std::string_view testo) {
  LettoreJson lettore(testo);
  return documento<Lanterna>(lettore);
}

Json codifica(const Registro& r) { return valore(r); }
Json codifica(const ProgettoRegistro& p) { return valore(p); }
Json codifica(const Lanterna& l) { return valore(l); }
Json codifica(const Prenotazione& p) { return valore(p); }

// The file is decoded as it is read, a block at a time: a registry of a
// hundred thousand paths never sits in memory twice, as text and as values.
namespace {

std::optional<Registro> leggiRegistro(const std::string& percorso, Filtro* filtro) {
  const Sistema::Descrittore fd = Sistema::apriFileRegolare(percorso);
  if (!fd) return std::nullopt;
  LettoreJson lettore(fd.fd());
  return documento<Registro>(lettore, filtro);
}

}  // namespace

std::optional<Registro> leggiRegistro(const std::string& percorso) { return leggiRegistro(percorso, nullptr); }

std::optional<Registro> leggiRegistro() { return leggiRegistro(Dove::registro()); }

std::optional<Registro> leggiRegistroPer(const std::string& percorso, std::string_view nome) {
  Filtro filtro{nome};
  return leggiRegistro(percorso, &filtro);
}
