#include "app/squadra.h"

#include "cli/prenotazioni.h"
#include "core/json.h"
#include "core/nomi.h"
#include "core/raccoglitore.h"
#include "core/sistema/testo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace Squadra {
namespace {

// Ages beyond this are a damaged document, not a session.
constexpr int64_t etaMassima = int64_t(1) << 40;

struct Invalido {
  std::string perche;
};

const Json& campo(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  if (it == o.end()) throw Invalido{std::string("manca \"") + chiave + "\""};
  return *it;
}

std::string testo(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_string()) throw Invalido{std::string("\"") + chiave + "\" non è un testo"};
  return v.get<std::string>();
}

double numero(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_number()) throw Invalido{std::string("\"") + chiave + "\" non è un numero"};
  return v.get<double>();
}

int64_t intero(const Json& o, const char* chiave, int64_t minimo, int64_t massimo) {
  const Json& v = campo(o, chiave);
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(massimo) && int64_t(v.get<uint64_t>()) >= minimo)
    return int64_t(v.get<uint64_t>());
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= minimo && v.get<int64_t>() <= massimo)
    return v.get<int64_t>();
  throw Invalido{std::string("\"") + chiave + "\" non è un intero valido"};
}

std::vector<std::string> testi(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_array()) throw Invalido{std::string("\"") + chiave + "\" non è un elenco"};
  std::vector<std::string> r;
  r.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_string()) throw Invalido{std::string("\"") + chiave + "\" contiene un non-testo"};
    r.push_back(e.get<std::string>());
  }
  return r;
}

const Json& elenco(const Json& o, const char* chiave) {
  const Json& v = campo(o, chiave);
  if (!v.is_array()) throw Invalido{std::string("\"") + chiave + "\" non è un elenco"};
  return v;
}

std::string ramo(const Json& o) {
  std::string r = testo(o, "ramo");
  if (!ramoAccettabile(r)) throw Invalido{"il ramo \"" + r + "\" non è un nome di ramo"};
  return r;
}

bool lettera(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool cifra(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool nomeValido(std::string_view nome) {
  if (nome.empty() || nome.size() > 64) return false;
  return std::all_of(nome.begin(), nome.end(), [](char c) { return lettera(c) || cifra(c) || c == '-' || c == '_'; });
}

Macchina macchinaDa(const char* variabile, std::string_view host) {
  constexpr std::string_view regola = "usa solo lettere, cifre, - e _ (al più 64)";
  if (variabile && *variabile) {
    if (nomeValido(variabile)) return {variabile, ""};
    return {"", "DRUMO_MACCHINA=\"" + std::string(variabile) + "\" non va bene come nome della macchina: " +
                    std::string(regola) + "."};
  }
  const std::string_view corto = host.substr(0, host.find('.'));
  if (nomeValido(corto)) return {std::string(corto), ""};
  return {"", "il nome di questa macchina, \"" + std::string(host) + "\", non va bene per la squadra: " +
                  std::string(regola) + ", con DRUMO_MACCHINA=ufficio per esempio."};
}

bool ramoAccettabile(std::string_view r) {
  if (r.empty() || r == "@" || r.front() == '-' || r.front() == '/' || r.back() == '/' || r.back() == '.') return false;
  if (r.find("..") != r.npos || r.find("@{") != r.npos || r.find("//") != r.npos) return false;
  for (unsigned char c : r)
    if (c < 0x20 || c == 0x7f || c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' || c == '*' || c == '[' ||
        c == '\\')
      return false;
  // No component may begin with "." or end with ".lock".
  size_t inizio = 0;
  while (inizio <= r.size()) {
    size_t fine = r.find('/', inizio);
    if (fine == r.npos) fine = r.size();
    std::string_view pezzo = r.substr(inizio, fine - inizio);
    if (pezzo.starts_with(".") || pezzo.ends_with(".lock")) return false;
    inizio = fine + 1;
  }
  return true;
}

Documento documento(const std::string& macchina, double ora, const ProgettoRegistro& voce) {
  Documento d{macchina, ora, {}, {}};
  std::set<std::string> visti;
  for (const auto& s : voce.sessioni) {
    if (!s.remoto.empty() || s.ramo == voce.tronco || !ramoAccettabile(s.ramo) || s.ramo == "HEAD") continue;
    // Two folders on one branch are one branch to a teammate.
    if (!visti.insert(s.ramo).second) continue;
    d.sessioni.push_back({s.ramo, s.stato, s.file, s.nota, s.eta, s.testa});
  }
  for (const auto& p : voce.prenotazioni)
    if (ramoAccettabile(p.ramo)) d.prenotazioni.push_back(p);
  return d;
}

bool stessoContenuto(const Documento& a, const Documento& b) {
  auto senzaTempo = [](Documento d) {
    d.quando = 0;
    for (auto& s : d.sessioni) s.eta = 0;
    return d;
  };
  return senzaTempo(a) == senzaTempo(b);
}

std::string codifica(const Documento& d) {
  Json sessioni = Json::array();
  for (const auto& s : d.sessioni)
    sessioni.push_back({{"ramo", s.ramo},
                        {"stato", std::string(testoStato(s.stato))},
                        {"file", s.file},
                        {"nota", s.nota},
                        {"eta", s.eta},
                        {"testa", s.testa}});
  Json prenotazioni = Json::array();
  for (const auto& p : d.prenotazioni) prenotazioni.push_back(::codifica(p));
  return JsonTesto::compatto({{"versione", versione},
                              {"macchina", d.macchina},
                              {"quando", d.quando},
                              {"sessioni", sessioni},
                              {"prenotazioni", prenotazioni}});
}

Lettura decodifica(std::string_view t, std::string_view macchina) {
  if (t.size() > massimoDocumento) return {std::nullopt, "è più grande di 1 MiB"};
  auto json = JsonTesto::analizza(t);
  if (!json || !json->is_object()) return {std::nullopt, "non è un oggetto JSON"};
  try {
    const Json& o = *json;
    const int64_t v = intero(o, "versione", 0, std::numeric_limits<int64_t>::max());
    if (v != versione)
      return {std::nullopt, "è della versione " + std::to_string(v) + " e questo Drumo legge la " +
                                std::to_string(versione)};
    Documento d;
    d.macchina = testo(o, "macchina");
    if (d.macchina != macchina) return {std::nullopt, "dice di essere di \"" + d.macchina + "\""};
    d.quando = numero(o, "quando");
    for (const auto& e : elenco(o, "sessioni")) {
      if (!e.is_object()) throw Invalido{"una sessione non è un oggetto"};
      SessioneCompagna s;
      s.ramo = ramo(e);
      auto stato = statoDa(testo(e, "stato"));
      if (!stato) throw Invalido{"lo stato \"" + testo(e, "stato") + "\" non esiste"};
      s.stato = *stato;
      s.file = testi(e, "file");
      s.nota = testo(e, "nota");
      s.eta = intero(e, "eta", 0, etaMassima);
      s.testa = testo(e, "testa");
      d.sessioni.push_back(std::move(s));
    }
    for (const auto& e : elenco(o, "prenotazioni")) {
      if (!e.is_object()) throw Invalido{"una prenotazione non è un oggetto"};
      d.prenotazioni.push_back({ramo(e), testi(e, "file"), numero(e, "quando")});
    }
    return {std::move(d), ""};
  } catch (const Invalido& i) {
    return {std::nullopt, i.perche};
  }
}

std::string scartato(const Documento& d, std::string_view tronco, double ora) {
  if (d.quando - ora > anticipoMassimo) return "è datato più di 5 secondi nel futuro";
  auto nonSuo = [&](std::string_view ramo) { return ramo == tronco || ramo == Nomi::ramoRaccolta; };
  for (const auto& s : d.sessioni)
    if (nonSuo(s.ramo)) return "ha una sessione sul ramo " + s.ramo + ", che nessun Drumo pubblica";
  for (const auto& p : d.prenotazioni) {
    if (nonSuo(p.ramo)) return "ha una prenotazione del ramo " + p.ramo + ", che nessun Drumo pubblica";
    if (p.quando - ora > anticipoMassimo) return "ha una prenotazione datata più di 5 secondi nel futuro";
  }
  return "";
}

RamiDoppi unisci(ProgettoRegistro& voce, const std::vector<Documento>& documenti, const std::string& macchina,
                 double ora) {
  // Who holds each branch: "" for this machine, else the teammate met first.
  std::map<std::string, std::string> padrone;
  for (const auto& s : voce.sessioni) padrone.emplace(s.ramo, "");
  for (const auto& p : voce.prenotazioni) padrone.emplace(p.ramo, "");

  std::vector<const Documento*> ordinati;
  for (const auto& d : documenti) ordinati.push_back(&d);
  std::sort(ordinati.begin(), ordinati.end(),
            [](const Documento* a, const Documento* b) { return a->macchina < b->macchina; });

  RamiDoppi doppi;
  auto prendi = [&](const std::string& ramo, const std::string& chi) {
    auto [it, nuovo] = padrone.emplace(ramo, chi);
    if (nuovo || it->second == chi) return true;
    auto& elenco = doppi[chi];
    if (std::find(elenco.begin(), elenco.end(), ramo) == elenco.end()) elenco.push_back(ramo);
    return false;
  };
  for (const Documento* d : ordinati) {
    if (d->macchina == macchina || d->macchina.empty() || !scartato(*d, voce.tronco, ora).empty()) continue;
    const double eta = std::max(0.0, ora - d->quando);
    if (eta >= vitaDocumento) continue;
    std::set<std::string> suoi;
    for (const auto& s : d->sessioni) {
      if (!prendi(s.ramo, d->macchina) || !suoi.insert(s.ramo).second) continue;
      Sessione nuova;
      nuova.id = d->macchina + ":" + s.ramo;
      nuova.ramo = s.ramo;
      // Not a folder of this machine: a path that no local folder can be
      // equal to or lie below, so the guard never takes it for an agent's own.
      nuova.cartella = nuova.radice = d->macchina + ":" + s.ramo;
      nuova.stato = s.stato;
      nuova.eta = std::min(etaMassima, s.eta + int64_t(eta));
      nuova.file = s.file;
      nuova.nota = s.nota;
      nuova.remoto = d->macchina;
      nuova.testa = s.testa;
      voce.sessioni.push_back(std::move(nuova));
    }
    for (const auto& p : d->prenotazioni)
      // A teammate's reservation lives as long as a local one.
      if (ora - p.quando <= Prenotazioni::durata && !p.file.empty() && prendi(p.ramo, d->macchina))
        voce.prenotazioni.push_back(p);
  }
  voce.sovrapposizioni = sovrapposizioni(voce.sessioni);
  return doppi;
}

std::vector<EsitoRef> esitiPush(std::string_view uscita) {
  std::vector<EsitoRef> r;
  for (const auto& riga : Sistema::pezzi(uscita, '\n')) {
    // "<flag>\t<from>:<to>\t<summary>"
    if (riga.size() < 3 || riga[1] != '\t') continue;
    const size_t tab = riga.find('\t', 2);
    const std::string coppia = riga.substr(2, tab == riga.npos ? riga.npos : tab - 2);
    const size_t due = coppia.rfind(':');
    if (due == coppia.npos) continue;
    EsitoRef e;
    e.ref = coppia.substr(due + 1);
    e.ok = std::string_view(" +*=-").find(riga[0]) != std::string_view::npos;
    e.motivo = tab == riga.npos ? "" : riga.substr(tab + 1);
    r.push_back(std::move(e));
  }
  return r;
}

std::optional<FileDocumento> fileDocumento(std::string_view elenco) {
  const auto righe = Sistema::pezzi(elenco, '\n');
  if (righe.size() != 1) return std::nullopt;
  const std::string& riga = righe[0];
  const size_t tab = riga.find('\t');
  if (tab == riga.npos || riga.substr(tab + 1) != nomeFile) return std::nullopt;
  // "<mode> <type> <object> <size>", the size padded with spaces.
  std::vector<std::string> campi = Sistema::pezzi(std::string_view(riga).substr(0, tab), ' ');
  if (campi.size() != 4 || campi[0] != "100644" || campi[1] != "blob") return std::nullopt;
  FileDocumento f{campi[2], 0};
  auto [fine, errore] = std::from_chars(campi[3].data(), campi[3].data() + campi[3].size(), f.dimensione);
  if (errore != std::errc() || fine != campi[3].data() + campi[3].size()) return std::nullopt;
  return f;
}

}  // namespace Squadra
