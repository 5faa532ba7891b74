#include "cli/prenotazioni.h"

#include "core/dove.h"
#include "core/git.h"
#include "core/impostazioni.h"
#include "core/sistema/tempo.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

std::ostream& operator<<(std::ostream& os, const EsitoPrenotazione& esito) {
  if (esito.tipo == EsitoPrenotazione::Tipo::fatto) return os << "fatto";
  if (esito.tipo == EsitoPrenotazione::Tipo::nonSalvato) return os << "nonSalvato(" << esito.guasto << ")";
  return os << "occupato(" << esito.ramo << ", " << esito.file << ")";
}

namespace Prenotazioni {
namespace {

// A branch's value counts only when it is an object with a numeric "quando"
// at most `durata` old and a non-empty "file" array of strings; anything else
// is ignored by readers but stays in the file.
std::optional<Prenotazione> viva(const std::string& ramo, const Json& valore, double ora) {
  if (!valore.is_object()) return std::nullopt;
  auto quando = valore.find("quando");
  if (quando == valore.end() || !quando->is_number()) return std::nullopt;
  const double q = quando->get<double>();
  if (!(ora - q <= durata)) return std::nullopt;
  auto file = valore.find("file");
  if (file == valore.end() || !file->is_array() || file->empty()) return std::nullopt;
  Prenotazione p{ramo, {}, q};
  for (const Json& f : *file) {
    if (!f.is_string()) return std::nullopt;
    p.file.push_back(f.get<std::string>());
  }
  std::sort(p.file.begin(), p.file.end());
  return p;
}

// The project's object in the whole file; empty when missing or not an object.
Json progettoIn(const Json& tutto, const std::string& progetto) {
  auto it = tutto.find(progetto);
  if (it == tutto.end() || !it->is_object()) return Json::object();
  return *it;
}

// Object keys are kept sorted, so the list comes out by branch name.
std::vector<Prenotazione> vive(const Json& delProgetto, double ora) {
  std::vector<Prenotazione> r;
  for (auto it = delProgetto.begin(); it != delProgetto.end(); ++it)
    if (auto p = viva(it.key(), it.value(), ora)) r.push_back(std::move(*p));
  return r;
}

std::vector<std::string> salvate(const Json& delProgetto, const std::string& ramo) {
  std::vector<std::string> r;
  auto it = delProgetto.find(ramo);
  if (it == delProgetto.end() || !it->is_object()) return r;
  auto file = it->find("file");
  if (file == it->end() || !file->is_array()) return r;
  for (const Json& f : *file) {
    if (!f.is_string()) return {};
    r.push_back(f.get<std::string>());
  }
  return r;
}

}  // namespace

std::string fileStato() { return Dove::base() + "/prenotazioni.json"; }

bool copre(std::string_view voce, std::string_view percorso) {
  if (voce == percorso) return true;
  return !voce.empty() && voce.back() == '/' && percorso.size() >= voce.size() &&
         percorso.compare(0, voce.size(), voce) == 0;
}

std::vector<Prenotazione> elenco(const std::string& progetto, double ora) {
  return vive(progettoIn(Dove::leggiJSON(fileStato()), progetto), ora);
}

std::optional<std::string> chi(std::string_view file, const std::vector<Prenotazione>& in, std::string_view tranne) {
  for (const auto& p : in) {
    if (p.ramo == tranne) continue;
    for (const auto& voce : p.file)
      if (copre(voce, file)) return p.ramo;
  }
  return std::nullopt;
}

EsitoPrenotazione prenota(const std::string& progetto, const std::string& ramo, const std::vector<std::string>& file,
                          double quando) {
  EsitoPrenotazione esito = EsitoPrenotazione::fatto();
  // The collision check reads the same locked copy that the write replaces,
  // so no other reservation can slip in between.
  const Dove::Cambio cambio = Dove::cambiaJSON(fileStato(), [&](Json& tutto) {
    Json delProgetto = progettoIn(tutto, progetto);
    std::vector<Prenotazione> altre = vive(delProgetto, quando);
    std::erase_if(altre, [&](const Prenotazione& p) { return p.ramo == ramo; });
    for (const auto& chiesto : file)
      for (const auto& p : altre)
        for (const auto& voce : p.file)
          if (copre(voce, chiesto) || copre(chiesto, voce)) {
            esito = EsitoPrenotazione::occupato(p.ramo, chiesto);
            return false;
          }
    std::vector<std::string> lista = salvate(delProgetto, ramo);
    lista.insert(lista.end(), file.begin(), file.end());
    std::sort(lista.begin(), lista.end());
    lista.erase(std::unique(lista.begin(), lista.end()), lista.end());
    delProgetto[ramo] = Json{{"file", lista}, {"quando", quando}};
    tutto[progetto] = std::move(delProgetto);
    return true;
  });
  if (!cambio) return EsitoPrenotazione::nonSalvato(cambio.messaggio());
  return esito;
}

Dove::Cambio libera(const std::string& progetto, const std::string& ramo) {
  return Dove::cambiaJSON(fileStato(), [&](Json& tutto) {
    auto it = tutto.find(progetto);
    if (it == tutto.end() || !it->is_object() || !it->contains(ramo)) return false;
    it->erase(ramo);
    return true;
  });
}

}  // namespace Prenotazioni

namespace {

// The guards look reservations up by the path relative to the worktree, so
// an absolute path inside the agent's own worktree would be an entry that
// never matches: it becomes relative to the worktree's top folder. Any other
// entry stays as written.
std::vector<std::string> relativeAllaCartella(const std::vector<std::string>& file) {
  const bool assoluti = std::any_of(file.begin(), file.end(), [](const std::string& f) { return f.starts_with("/"); });
  if (!assoluti) return file;
  std::error_code errore;
  const auto qui = std::filesystem::current_path(errore);
  const Git::Esito cima = Git::run(errore ? std::string(".") : qui.string(), {"rev-parse", "--show-toplevel"}, 5);
  if (!cima.ok || cima.out.empty()) return file;
  const std::string prefisso = cima.out == "/" ? "/" : cima.out + "/";
  std::vector<std::string> r;
  r.reserve(file.size());
  for (const auto& f : file)
    r.push_back(f.size() > prefisso.size() && f.starts_with(prefisso) ? f.substr(prefisso.size()) : f);
  return r;
}

}  // namespace

std::pair<int32_t, std::string> prenotaTesto(const std::optional<std::vector<std::string>>& file) {
  const std::optional<Posizione> qui = doveSono();
  if (!qui) return {1, "Drumo: questa cartella non è un progetto Git."};
  if (!Impostazioni::leggi(qui->progetto).guardia) return {1, "Drumo: la guardia non è accesa su questo progetto."};
  if (!file) {
    if (const Dove::Cambio c = Prenotazioni::libera(qui->progetto, qui->ramo); !c) return {1, c.messaggio()};
    return {0, "Drumo: i file di " + qui->ramo + " sono liberi."};
  }
  if (file->empty()) return {1, "Drumo: dimmi quali file. Esempio: drumo prenota Sources/Ricerca.cpp Docs/"};

  const std::vector<std::string> voci = relativeAllaCartella(*file);
  const EsitoPrenotazione esito = Prenotazioni::prenota(qui->progetto, qui->ramo, voci, Sistema::adesso());
  if (esito.tipo == EsitoPrenotazione::Tipo::nonSalvato) return {1, esito.guasto};
  if (esito.tipo == EsitoPrenotazione::Tipo::occupato)
    return {1, "Drumo: " + esito.file + " è già prenotato dal ramo " + esito.ramo +
                   ". Non ho prenotato niente: scegli altri file."};
  std::string elenco;
  for (size_t i = 0; i < voci.size(); ++i) elenco += (i ? ", " : "") + voci[i];
  return {0, "Drumo: prenotati per " + qui->ramo + ": " + elenco + ". Gli altri agenti non possono scriverli."};
}
