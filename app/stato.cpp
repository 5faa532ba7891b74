#include "app/stato.h"

#include "core/dove.h"
#include "core/sistema/tempo.h"


namespace StatoApp {
namespace {

std::vector<std::string> testi(const Json& v) {
  std::vector<std::string> r;
  if (v.is_array())
    for (const auto& e : v)
      if (e.is_string()) r.push_back(e.get<std::string>());
  return r;
}

double numero(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  return it != o.end() && it->is_number() ? it->get<double>() : 0;
}

std::string testo(const Json& o, const char* chiave) {
  auto it = o.find(chiave);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::string file() { return Dove::base() + "/applicazione.json"; }

// Lenient: a damaged entry loses only itself, never the rest of the state.
StatoProgetto decodifica(const Json& o) {
  StatoProgetto s;
  if (!o.is_object()) return s;
  if (auto f = o.find("falliti"); f != o.end() && f->is_object())
    for (auto it = f->begin(); it != f->end(); ++it) {
      if (!it->is_object()) continue;
      Json scontro = it->value("scontro", Json::object());
      if (!scontro.is_object()) scontro = Json::object();
      s.falliti[it.key()] = {numero(*it, "dichiarato"), {testo(scontro, "con"), testi(scontro.value("file", Json()))}};
    }
  if (auto d = o.find("dichiarati"); d != o.end() && d->is_object())
    for (auto it = d->begin(); it != d->end(); ++it)
      if (it->is_object()) s.dichiarati[it.key()] = {numero(*it, "quando"), testo(*it, "testa")};
  if (auto t = o.find("tronco"); t != o.end() && t->is_object()) {
    Json scontro = t->value("scontro", Json::object());
    if (!scontro.is_object()) scontro = Json::object();
    s.tronco = TroncoFermo{testo(*t, "tronco"), testo(*t, "raccolta"),
                           {testo(scontro, "con"), testi(scontro.value("file", Json()))}};
  }
  if (auto c = o.find("cicatrici"); c != o.end() && c->is_array())
    for (const auto& e : *c)
      if (e.is_object())
        s.cicatrici.push_back({testo(e, "file"), int64_t(numero(e, "volte")), numero(e, "ultimo"),
                               testi(e.value("rami", Json()))});
  if (auto v = o.find("verifica"); v != o.end() && v->is_object())
    s.verifica = Verifica{testo(*v, "comando"), testo(*v, "esito"), numero(*v, "quando"), testo(*v, "uscita")};
  if (auto p = o.find("previsti"); p != o.end() && p->is_object())
    for (auto it = p->begin(); it != p->end(); ++it) s.previsti[it.key()] = testi(*it);
  return s;
}

Json codifica(const StatoProgetto& s) {
  Json falliti = Json::object();
  for (const auto& [ramo, f] : s.falliti)
    falliti[ramo] = {{"dichiarato", f.dichiarato}, {"scontro", {{"con", f.scontro.con}, {"file", f.scontro.file}}}};
  Json cicatrici = Json::array();
  for (const auto& c : s.cicatrici)
    cicatrici.push_back({{"file", c.file}, {"volte", c.volte}, {"ultimo", c.ultimo}, {"rami", c.rami}});
  Json dichiarati = Json::object();
  for (const auto& [ramo, d] : s.dichiarati) dichiarati[ramo] = {{"quando", d.quando}, {"testa", d.testa}};
  Json o = {{"falliti", falliti}, {"dichiarati", dichiarati}, {"cicatrici", cicatrici}, {"previsti", s.previsti}};
  if (s.tronco)
    o["tronco"] = {{"tronco", s.tronco->tronco},
                   {"raccolta", s.tronco->raccolta},
                   {"scontro", {{"con", s.tronco->scontro.con}, {"file", s.tronco->scontro.file}}}};
  if (s.verifica)
    o["verifica"] = {{"comando", s.verifica->comando},
                     {"esito", s.verifica->esito},
                     {"quando", s.verifica->quando},
                     {"uscita", s.verifica->uscita}};
  return o;
}

StatoProgetto leggi(const std::string& progetto) {
  Json tutto = Dove::leggiJSON(file());
  auto it = tutto.find(progetto);
  return it == tutto.end() ? StatoProgetto{} : decodifica(*it);
}

Dove::Cambio cambia(const std::string& progetto, const std::function<void(StatoProgetto&)>& cambiaStato) {
  return Dove::cambiaJSON(file(), [&](Json& tutto) {
    auto it = tutto.find(progetto);
    StatoProgetto s = it == tutto.end() ? StatoProgetto{} : decodifica(*it);
    cambiaStato(s);
    tutto[progetto] = codifica(s);
    return true;
  });
}

}  // namespace StatoApp

namespace Spese {

std::string file() { return Dove::base() + "/spese.json"; }

std::string giorno(double ora) { return Sistema::scriviMomento(ora, "%Y-%m-%d", Sistema::Fuso::utc); }

Dove::Cambio aggiungi(const std::string& progetto, double dollari, double ora) {
  return Dove::cambiaJSON(file(), [&](Json& tutto) {
    Json& p = tutto[progetto];
    if (!p.is_object()) p = Json::object();
    const std::string g = giorno(ora);
    double prima = p.contains(g) && p[g].is_number() ? p[g].get<double>() : 0;
    p[g] = prima + dollari;
    return true;
  });
}

double oggi(const std::string& progetto, double ora) {
  Json tutto = Dove::leggiJSON(file());
  auto p = tutto.find(progetto);
  if (p == tutto.end() || !p->is_object()) return 0;
  auto g = p->find(giorno(ora));
  return g != p->end() && g->is_number() ? g->get<double>() : 0;
}

}  // namespace Spese
