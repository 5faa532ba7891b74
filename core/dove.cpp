#include "core/dove.h"

#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/tempo.h"

#include <cstdlib>
#include <optional>

namespace Dove {
namespace {

std::string casa() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  return Piattaforma::casaUtente();
}

std::optional<std::string>& cartellaBase() {
  static std::optional<std::string> valore;
  return valore;
}

Json soloOggetto(const std::optional<std::string>& testo) {
  if (!testo) return Json::object();
  auto valore = JsonTesto::analizzaDato(*testo);
  if (!valore || !valore->is_object()) return Json::object();
  return std::move(*valore);
}

void pota(Json& mappa, double ora) {
  for (auto it = mappa.begin(); it != mappa.end();) {
    std::optional<double> t;
    if (it->is_number()) {
      t = it->get<double>();
    } else if (it->is_object()) {
      auto q = it->find("quando");
      if (q != it->end() && q->is_number()) t = q->get<double>();
    }
    if (t && ora - *t >= durataPromemoria)
      it = mappa.erase(it);
    else
      ++it;
  }
}

}  // namespace

const std::string& base() {
  auto& b = cartellaBase();
  if (!b) {
    if (const char* h = std::getenv("DRUMO_HOME"))
      b = std::string(h);
    else
      b = casa() + "/.drumo";
  }
  return *b;
}

void impostaBase(const std::string& cartella) { cartellaBase() = cartella; }

std::string config() { return base() + "/config.json"; }
std::string registro() { return base() + "/registro.json"; }
std::string pronti() { return base() + "/pronti.json"; }
std::string promemoria() { return base() + "/promemoria.json"; }
std::string attese() { return base() + "/attese.json"; }

Json leggiJSON(const std::string& percorso) { return soloOggetto(Sistema::leggiFile(percorso)); }

void scriviJSON(const std::string& percorso, const Json& oggetto) {
  Sistema::creaCartelle(Sistema::cartellaDi(percorso));
  Sistema::scriviAtomico(percorso, JsonTesto::bello(oggetto));
}

namespace {

void cambiaSotto(const std::string& percorso, const std::function<bool(Json&)>& cambia, bool sincronizza) {
  // The folder is made once, before the lock that lives in it.
  Sistema::creaCartelle(Sistema::cartellaDi(percorso));
  Sistema::Blocco blocco(percorso + ".lock");
  Json mappa = leggiJSON(percorso);
  if (!cambia(mappa)) return;
  // A file of passing state that holds nothing goes: the next writer then
  // renames onto no file, which the file system does not flush first.
  if (!sincronizza && mappa.empty())
    Sistema::cancella(percorso);
  else
    Sistema::scriviAtomico(percorso, JsonTesto::bello(mappa), 0644, sincronizza);
}

}  // namespace

void cambiaJSON(const std::string& percorso, const std::function<bool(Json&)>& cambia) {
  cambiaSotto(percorso, cambia, true);
}

void cambiaJSONPasseggero(const std::string& percorso, const std::function<bool(Json&)>& cambia) {
  cambiaSotto(percorso, cambia, false);
}

void aggiornaJSONPasseggero(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia) {
  cambiaSotto(
      percorso,
      [&](Json& mappa) {
        pota(mappa, ora);
        cambia(mappa);
        return true;
      },
      false);
}

void aggiornaJSON(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia) {
  cambiaJSON(percorso, [&](Json& mappa) {
    pota(mappa, ora);
    cambia(mappa);
    return true;
  });
}

void aggiornaJSON(const std::string& percorso, const std::function<void(Json&)>& cambia) {
  aggiornaJSON(percorso, Sistema::adesso(), cambia);
}

}  // namespace Dove
