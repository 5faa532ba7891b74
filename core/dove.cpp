#include "core/dove.h"

#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/tempo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::string motivo(int errore) {
  switch (errore) {
    case 0: return "non è un oggetto JSON";
    case ENOSPC: return "il disco è pieno";
#ifdef EDQUOT
    case EDQUOT: return "la quota del disco è esaurita";
#endif
    case EROFS: return "il disco è in sola lettura";
    case EACCES:
    case EPERM: return "permesso negato";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    case EIO: return "errore del disco";
    case EISDIR: return "è una cartella";
    case EINVAL: return "non è un file normale";
    default: return std::strerror(errore);
  }
}

std::string Cambio::messaggio() const {
  switch (esito) {
    case Esito::fatto: return "";
    case Esito::illeggibile:
      return "Drumo: non riesco a leggere " + file + " (" + motivo(errore) +
             "): l'ho lasciato com'è e non ho salvato niente.";
    case Esito::nonScritto: return "Drumo: non riesco a scrivere " + file + " (" + motivo(errore) + "): non ho salvato niente.";
  }
  return "";
}

Json leggiJSON(const std::string& percorso) { return soloOggetto(Sistema::leggiFile(percorso)); }

namespace {

Cambio nonScritto(const std::string& percorso, int errore) {
  return {Cambio::Esito::nonScritto, percorso, errore ? errore : EIO};
}

// Only a missing file, or one holding nothing but white space, is empty;
// with `guastoVuoto`, one whose bytes are no JSON object too.
std::optional<Json> oggettoDi(const Sistema::Lettura& letto, bool guastoVuoto) {
  if (letto.esito == Sistema::Lettura::Esito::assente) return Json::object();
  if (letto.esito != Sistema::Lettura::Esito::letto) return std::nullopt;
  if (letto.testo.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  auto valore = JsonTesto::analizzaDato(letto.testo);
  if (!valore || !valore->is_object()) return guastoVuoto ? std::optional(Json::object()) : std::nullopt;
  return std::move(*valore);
}

Cambio scrivi(const std::string& percorso, const Json& oggetto, bool sincronizza) {
  Sistema::creaCartelle(Sistema::cartellaDi(percorso));
  std::string testo;
  try {
    testo = JsonTesto::bello(oggetto);
  } catch (const std::exception&) {
    return nonScritto(percorso, EINVAL);
  }
  if (!Sistema::scriviAtomico(percorso, testo, 0644, sincronizza)) return nonScritto(percorso, errno);
  return {Cambio::Esito::fatto, percorso, 0};
}

// `guastoVuoto`: bytes that are no JSON object count as an empty object (a
// cache's files); `sincronizza`: as in Sistema::scriviAtomico.
Cambio cambiaSotto(const std::string& percorso, const std::function<bool(Json&)>& cambia, bool guastoVuoto,
                   bool sincronizza) {
  // The folder is made once, before the lock that lives in it.
  Sistema::creaCartelle(Sistema::cartellaDi(percorso));
  Sistema::Blocco blocco(percorso + ".lock");
  const Sistema::Lettura letto = Sistema::leggiSeCe(percorso);
  std::optional<Json> mappa = oggettoDi(letto, guastoVuoto);
  if (!mappa) return {Cambio::Esito::illeggibile, percorso, letto.errore};
  if (!cambia(*mappa)) return {Cambio::Esito::fatto, percorso, 0};
  // Unlocked, another writer could be between its read and its write.
  if (!blocco.preso()) return nonScritto(percorso + ".lock", blocco.errore());
  // A file of passing state that holds nothing goes: the next writer then
  // renames onto no file, which the file system does not flush first.
  if (!sincronizza && mappa->empty()) {
    if (!Sistema::cancella(percorso) && errno != ENOENT) return nonScritto(percorso, errno);
    return {Cambio::Esito::fatto, percorso, 0};
  }
  return scrivi(percorso, *mappa, sincronizza);
}

}  // namespace

Cambio scriviJSON(const std::string& percorso, const Json& oggetto) { return scrivi(percorso, oggetto, true); }

Cambio cambiaJSON(const std::string& percorso, const std::function<bool(Json&)>& cambia) {
  return cambiaSotto(percorso, cambia, false, true);
}

Cambio cambiaJSONPasseggero(const std::string& percorso, const std::function<bool(Json&)>& cambia) {
  return cambiaSotto(percorso, cambia, true, false);
}

namespace {
// A change of a map whose stale entries go first; `sincronizza` as for
// cambiaSotto.
Cambio aggiornaPotando(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia,
                       bool sincronizza) {
  return cambiaSotto(
      percorso,
      [&](Json& mappa) {
        // Nothing pruned and nothing changed writes nothing: the hook asks
        // whether it already said a thing on every tool call.
        const Json prima = mappa;
        pota(mappa, ora);
        cambia(mappa);
        return mappa != prima;
      },
      true, sincronizza);
}
}  // namespace

Cambio aggiornaJSON(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia) {
  return aggiornaPotando(percorso, ora, cambia, true);
}

Cambio aggiornaJSONPasseggero(const std::string& percorso, double ora, const std::function<void(Json&)>& cambia) {
  return aggiornaPotando(percorso, ora, cambia, false);
}

Cambio aggiornaJSON(const std::string& percorso, const std::function<void(Json&)>& cambia) {
  return aggiornaJSON(percorso, Sistema::adesso(), cambia);
}

}  // namespace Dove
