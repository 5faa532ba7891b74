#include "core/registro.h"

#include "core/dove.h"
#include "core/sistema/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

constexpr std::string_view nomiStati[] = {"lavora", "fermo", "pronto", "inCoda", "unito", "daSistemare"};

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

int64_t intero(const Json& o, const char* chiave, int64_t minimo, int64_t massimo) {
  const Json& v = campo(o, chiave);
  LettoreJson::Numero n;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    n.intero = v.get<int64_t>();
  } else if (v.is_number_unsigned()) {
    n.tipo = LettoreJson::Numero::Tipo::naturale;
    n.naturale = v.get<uint64_t>();
  } else if (v.is_number_float()) {
    n.tipo = LettoreJson::Numero::Tipo::decimale;
    n.decimale = v.get<double>();
  } else {
    throw Invalido{};
  }
  auto r = interoDa(n, minimo, massimo);
  if (!r) throw Invalido{};
  return *r;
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
  };
}

// ---- The same strict decoding, read value by value from the text ----
//
// Every reader below consumes exactly one value and answers whether it had
// the right shape; a value of the wrong shape is skipped, still checked as
// JSON. Broken JSON stops the reader at once, and the whole decoding fails.

using Tipo = LettoreJson::Tipo;
using namespace std::string_view_literals;

bool errato(LettoreJson& l) {
  l.salta();
  return false;
}

// The fields of one record as its members come. A key may come twice: as
// in a parsed object the last one counts, so a bad value fails the record
// only when no later member of the same key replaces it.
class Campi {
public:
  void segna(unsigned campo, bool buono) {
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

constexpr uint32_t tutti(unsigned quanti) { return (1u << quanti) - 1; }

// Walks a record's members: `membro(chiave, campi)` reads the value of a
// known key and marks its field, and skips any other.
template <class F>
bool record(LettoreJson& l, uint32_t richiesti, F membro) {
  if (l.prossimo() != Tipo::oggetto) return errato(l);
  l.apriOggetto();
  Campi campi;
  std::string chiave;
  while (l.chiave(chiave)) membro(chiave, campi);
  return !l.rotto() && campi.validi(richiesti);
}

bool leggi(LettoreJson& l, std::string& v) { return l.prossimo() == Tipo::stringa ? l.stringa(v) : errato(l); }

bool leggi(LettoreJson& l, bool& v) { return l.prossimo() == Tipo::booleano ? l.booleano(v) : errato(l); }

bool leggi(LettoreJson& l, double& v) {
  if (l.prossimo() != Tipo::numero) return errato(l);
  LettoreJson::Numero n;
  if (!l.numero(n)) return false;
  using T = LettoreJson::Numero::Tipo;
  v = n.tipo == T::intero ? double(n.intero) : n.tipo == T::naturale ? double(n.naturale) : n.decimale;
  return true;
}

template <class I>
bool leggiIntero(LettoreJson& l, I& v) {
  if (l.prossimo() != Tipo::numero) return errato(l);
  LettoreJson::Numero n;
  if (!l.numero(n)) return false;
  auto r = interoDa(n, std::numeric_limits<I>::min(), std::numeric_limits<I>::max());
  if (!r) return false;
  v = I(*r);
  return true;
}

bool leggi(LettoreJson& l, std::vector<std::string>& v) {
  v.clear();
  if (l.prossimo() != Tipo::lista) return errato(l);
  l.apriLista();
  bool buono = true;
  while (l.elemento()) {
    if (l.prossimo() == Tipo::stringa) {
      l.stringa(v.emplace_back());
    } else {
      l.salta();
      buono = false;
    }
  }
  return buono && !l.rotto();
}

template <class T, class F>
bool elenco(LettoreJson& l, std::vector<T>& v, F decodifica) {
  v.clear();
  if (l.prossimo() != Tipo::lista) return errato(l);
  l.apriLista();
  bool buono = true;
  while (l.elemento())
    if (!decodifica(l, v.emplace_back())) buono = false;
  return buono && !l.rotto();
}

// A missing key and an explicit null both mean the record is absent.
template <class T, class F>
bool facoltativo(LettoreJson& l, std::optional<T>& v, F decodifica) {
  if (l.prossimo() == Tipo::nullo) {
    v.reset();
    return l.nullo();
  }
  v.emplace();
  if (decodifica(l, *v)) return true;
  v.reset();
  return false;
}

bool scontroDa(LettoreJson& l, Scontro& s) {
  return record(l, tutti(2), [&](const std::string& k, Campi& c) {
    if (k == "con"sv) c.segna(0, leggi(l, s.con));
    else if (k == "file"sv) c.segna(1, leggi(l, s.file));
    else l.salta();
  });
}

bool lanternaDa(LettoreJson& l, Lanterna& s) {
  return record(l, tutti(4), [&](const std::string& k, Campi& c) {
    if (k == "ramo"sv) c.segna(0, leggi(l, s.ramo));
    else if (k == "cosa"sv) c.segna(1, leggi(l, s.cosa));
    else if (k == "quando"sv) c.segna(2, leggi(l, s.quando));
    else if (k == "pid"sv) c.segna(3, leggiIntero(l, s.pid));
    else l.salta();
  });
}

bool leggiStato(LettoreJson& l, StatoSessione& v, std::string& testo) {
  if (!leggi(l, testo)) return false;
  auto stato = statoDa(testo);
  if (stato) v = *stato;
  return stato.has_value();
}

bool sessioneDa(LettoreJson& l, Sessione& s) {
  std::string stato;
  // Every field but the optional scontro (field 9) is required.
  return record(l, tutti(12) & ~(1u << 9), [&](const std::string& k, Campi& c) {
    if (k == "id"sv) c.segna(0, leggi(l, s.id));
    else if (k == "ramo"sv) c.segna(1, leggi(l, s.ramo));
    else if (k == "cartella"sv) c.segna(2, leggi(l, s.cartella));
    else if (k == "radice"sv) c.segna(3, leggi(l, s.radice));
    else if (k == "stato"sv) c.segna(4, leggiStato(l, s.stato, stato));
    else if (k == "eta"sv) c.segna(5, leggiIntero(l, s.eta));
    else if (k == "file"sv) c.segna(6, leggi(l, s.file));
    else if (k == "sporchi"sv) c.segna(7, leggi(l, s.sporchi));
    else if (k == "nota"sv) c.segna(8, leggi(l, s.nota));
    else if (k == "scontro"sv) c.segna(9, facoltativo(l, s.scontro, scontroDa));
    else if (k == "remoto"sv) c.segna(10, leggi(l, s.remoto));
    else if (k == "testa"sv) c.segna(11, leggi(l, s.testa));
    else l.salta();
  });
}

bool progettoDa(LettoreJson& l, ProgettoRegistro& p) {
  auto sovrapposizione = [](LettoreJson& l, Sovrapposizione& s) {
    return record(l, tutti(2), [&](const std::string& k, Campi& c) {
      if (k == "file"sv) c.segna(0, leggi(l, s.file));
      else if (k == "rami"sv) c.segna(1, leggi(l, s.rami));
      else l.salta();
    });
  };
  auto previsto = [](LettoreJson& l, ScontroPrevisto& s) {
    return record(l, tutti(2), [&](const std::string& k, Campi& c) {
      if (k == "rami"sv) c.segna(0, leggi(l, s.rami));
      else if (k == "file"sv) c.segna(1, leggi(l, s.file));
      else l.salta();
    });
  };
  auto cicatrice = [](LettoreJson& l, Cicatrice& s) {
    return record(l, tutti(4), [&](const std::string& k, Campi& c) {
      if (k == "file"sv) c.segna(0, leggi(l, s.file));
      else if (k == "volte"sv) c.segna(1, leggiIntero(l, s.volte));
      else if (k == "ultimo"sv) c.segna(2, leggi(l, s.ultimo));
      else if (k == "rami"sv) c.segna(3, leggi(l, s.rami));
      else l.salta();
    });
  };
  auto prenotazione = [](LettoreJson& l, Prenotazione& s) {
    return record(l, tutti(3), [&](const std::string& k, Campi& c) {
      if (k == "ramo"sv) c.segna(0, leggi(l, s.ramo));
      else if (k == "file"sv) c.segna(1, leggi(l, s.file));
      else if (k == "quando"sv) c.segna(2, leggi(l, s.quando));
      else l.salta();
    });
  };
  auto verifica = [](LettoreJson& l, Verifica& s) {
    return record(l, tutti(4), [&](const std::string& k, Campi& c) {
      if (k == "comando"sv) c.segna(0, leggi(l, s.comando));
      else if (k == "esito"sv) c.segna(1, leggi(l, s.esito));
      else if (k == "quando"sv) c.segna(2, leggi(l, s.quando));
      else if (k == "uscita"sv) c.segna(3, leggi(l, s.uscita));
      else l.salta();
    });
  };
  // Every field but the optional semaforo (10) and verifica (12) is required.
  return record(l, tutti(17) & ~(1u << 10) & ~(1u << 12), [&](const std::string& k, Campi& c) {
    if (k == "nome"sv) c.segna(0, leggi(l, p.nome));
    else if (k == "tronco"sv) c.segna(1, leggi(l, p.tronco));
    else if (k == "guardia"sv) c.segna(2, leggi(l, p.guardia));
    else if (k == "sessioni"sv) c.segna(3, elenco(l, p.sessioni, sessioneDa));
    else if (k == "sovrapposizioni"sv) c.segna(4, elenco(l, p.sovrapposizioni, sovrapposizione));
    else if (k == "coda"sv) c.segna(5, leggi(l, p.coda));
    else if (k == "raccolta"sv) c.segna(6, leggi(l, p.raccolta));
    else if (k == "previsti"sv) c.segna(7, elenco(l, p.previsti, previsto));
    else if (k == "cicatrici"sv) c.segna(8, elenco(l, p.cicatrici, cicatrice));
    else if (k == "riservati"sv) c.segna(9, leggi(l, p.riservati));
    else if (k == "semaforo"sv) c.segna(10, facoltativo(l, p.semaforo, lanternaDa));
    else if (k == "prenotazioni"sv) c.segna(11, elenco(l, p.prenotazioni, prenotazione));
    else if (k == "verifica"sv) c.segna(12, facoltativo(l, p.verifica, verifica));
    else if (k == "budget"sv) c.segna(13, leggi(l, p.budget));
    else if (k == "spesaOggi"sv) c.segna(14, leggi(l, p.spesaOggi));
    else if (k == "cartelle"sv) c.segna(15, leggi(l, p.cartelle));
    else if (k == "annullabile"sv) c.segna(16, leggi(l, p.annullabile));
    else l.salta();
  });
}

bool progettiDa(LettoreJson& l, std::map<std::string, ProgettoRegistro>& progetti) {
  progetti.clear();
  if (l.prossimo() != Tipo::oggetto) return errato(l);
  l.apriOggetto();
  std::set<std::string> errati;
  std::string chiave;
  while (l.chiave(chiave)) {
    ProgettoRegistro p;
    if (progettoDa(l, p)) {
      progetti.insert_or_assign(chiave, std::move(p));
      errati.erase(chiave);
    } else {
      progetti.erase(chiave);
      errati.insert(chiave);
    }
  }
  return !l.rotto() && errati.empty();
}

std::optional<Registro> registroDa(LettoreJson& l) {
  Registro r;
  bool buono = record(l, tutti(2), [&](const std::string& k, Campi& c) {
    if (k == "aggiornato"sv) c.segna(0, leggi(l, r.aggiornato));
    else if (k == "progetti"sv) c.segna(1, progettiDa(l, r.progetti));
    else l.salta();
  });
  if (!buono || !l.finito()) return std::nullopt;
  return r;
}

Json codifica(const Scontro& s) { return {{"con", s.con}, {"file", s.file}}; }

Json codifica(const Sessione& s) {
  Json o = {{"id", s.id},           {"ramo", s.ramo},   {"cartella", s.cartella},
            {"radice", s.radice},   {"stato", std::string(testoStato(s.stato))},
            {"eta", s.eta},         {"file", s.file},   {"sporchi", s.sporchi},
            {"nota", s.nota},       {"remoto", s.remoto}, {"testa", s.testa}};
  if (s.scontro) o["scontro"] = codifica(*s.scontro);
  return o;
}

Json codifica(const Verifica& v) {
  return {{"comando", v.comando}, {"esito", v.esito}, {"quando", v.quando}, {"uscita", v.uscita}};
}

}  // namespace

std::string_view testoStato(StatoSessione stato) { return nomiStati[size_t(stato)]; }

std::optional<StatoSessione> statoDa(std::string_view testo) {
  for (size_t i = 0; i < std::size(nomiStati); ++i)
    if (nomiStati[i] == testo) return StatoSessione(i);
  return std::nullopt;
}

std::optional<Registro> decodificaRegistroJson(const Json& documento) {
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
  LettoreJson lettore(testo);
  return registroDa(lettore);
}

std::optional<Registro> decodificaRegistro(LettoreJson& lettore) { return registroDa(lettore); }

std::optional<Lanterna> decodificaLanterna(const Json& documento) {
  try {
    return lanterna(oggetto(documento));
  } catch (const Invalido&) {
    return std::nullopt;
  }
}

Json codifica(const Lanterna& l) { return {{"ramo", l.ramo}, {"cosa", l.cosa}, {"quando", l.quando}, {"pid", l.pid}}; }

Json codifica(const Prenotazione& p) { return {{"ramo", p.ramo}, {"file", p.file}, {"quando", p.quando}}; }

Json codifica(const ProgettoRegistro& p) {
  Json sessioni = Json::array();
  for (const auto& s : p.sessioni) sessioni.push_back(codifica(s));
  Json sovrapposizioni = Json::array();
  for (const auto& s : p.sovrapposizioni) sovrapposizioni.push_back({{"file", s.file}, {"rami", s.rami}});
  Json previsti = Json::array();
  for (const auto& s : p.previsti) previsti.push_back({{"rami", s.rami}, {"file", s.file}});
  Json cicatrici = Json::array();
  for (const auto& c : p.cicatrici)
    cicatrici.push_back({{"file", c.file}, {"volte", c.volte}, {"ultimo", c.ultimo}, {"rami", c.rami}});
  Json prenotazioni = Json::array();
  for (const auto& x : p.prenotazioni) prenotazioni.push_back(codifica(x));
  Json o = {{"nome", p.nome},
            {"tronco", p.tronco},
            {"guardia", p.guardia},
            {"sessioni", std::move(sessioni)},
            {"sovrapposizioni", std::move(sovrapposizioni)},
            {"coda", p.coda},
            {"raccolta", p.raccolta},
            {"previsti", std::move(previsti)},
            {"cicatrici", std::move(cicatrici)},
            {"riservati", p.riservati},
            {"prenotazioni", std::move(prenotazioni)},
            {"budget", p.budget},
            {"spesaOggi", p.spesaOggi},
            {"cartelle", p.cartelle},
            {"annullabile", p.annullabile}};
  if (p.semaforo) o["semaforo"] = codifica(*p.semaforo);
  if (p.verifica) o["verifica"] = codifica(*p.verifica);
  return o;
}

Json codifica(const Registro& r) {
  Json progetti = Json::object();
  for (const auto& [chiave, p] : r.progetti) progetti[chiave] = codifica(p);
  return {{"aggiornato", r.aggiornato}, {"progetti", std::move(progetti)}};
}

// The file is decoded as it is read, a block at a time: a registry of a
// hundred thousand paths never sits in memory twice, as text and as values.
std::optional<Registro> leggiRegistro(const std::string& percorso) {
  const Sistema::Descrittore fd = Sistema::apriFileRegolare(percorso);
  if (!fd) return std::nullopt;
  LettoreJson lettore(fd.fd());
  return registroDa(lettore);
}

std::optional<Registro> leggiRegistro() { return leggiRegistro(Dove::registro()); }

RegistroRicordato::~RegistroRicordato() { dimentica(); }

void RegistroRicordato::dimentica() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  registro_.reset();
}

const std::optional<Registro>& RegistroRicordato::leggi(const std::string& percorso) {
  const auto adesso = Piattaforma::identita(percorso);
  if (fd_ >= 0 && adesso == identita_) return registro_;
  dimentica();
  if (!adesso || !adesso->regolare) return registro_;
  int fd = Sistema::apriFileRegolare(percorso).rilascia();
  if (fd < 0) return registro_;
  // The identity of the file opened, not of the path looked at a moment ago.
  const auto prima = Piattaforma::identita(fd);
  if (!prima || !prima->regolare) {
    close(fd);
    return registro_;
  }
  LettoreJson lettore(fd);
  registro_ = registroDa(lettore);
  // A file changed while it was read is read again next time.
  if (Piattaforma::identita(fd) == prima) {
    fd_ = fd;
    identita_ = *prima;
  } else {
    close(fd);
  }
  return registro_;
}
