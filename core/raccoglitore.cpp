#include "core/raccoglitore.h"

#include "core/git.h"
#include "core/impostazioni.h"
#include "core/nomi.h"
#include "core/sistema/file.h"
#include "core/sistema/testo.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <system_error>

namespace Raccoglitore {
namespace {

std::string ultimoNome(std::string percorso) {
  while (percorso.size() > 1 && percorso.back() == '/') percorso.pop_back();
  auto barra = percorso.find_last_of('/');
  return barra == std::string::npos ? percorso : percorso.substr(barra + 1);
}

bool contiene(const std::vector<std::string>& elenco, const std::string& voce) {
  return std::find(elenco.begin(), elenco.end(), voce) != elenco.end();
}

// A NaN or an infinity has no JSON form: written as null it would make the
// whole registry unreadable for every reader.
bool soloNumeriFiniti(const Json& valore) {
  if (valore.is_number_float()) return std::isfinite(valore.get<double>());
  if (valore.is_structured())
    for (const auto& figlio : valore)
      if (!soloNumeriFiniti(figlio)) return false;
  return true;
}

[[noreturn]] void lancia(int errore, const std::string& cosa) {
  throw std::system_error(errore ? errore : EIO, std::generic_category(), cosa);
}

}  // namespace

std::string troncoDa(std::string_view rami) {
  auto righe = Sistema::pezzi(rami, '\n');
  if (contiene(righe, "main")) return "main";
  if (contiene(righe, "master")) return "master";
  return "main";
}

std::vector<std::string> percorsiDa(std::string_view uscita) {
  auto percorsi = Sistema::pezzi(uscita, '\0');
  std::sort(percorsi.begin(), percorsi.end());
  return percorsi;
}

std::vector<std::string> sporchiDa(std::string_view uscita) {
  std::vector<std::string> percorsi;
  // A rename or copy entry is followed by a piece holding the path before
  // the move, which is not a change of its own.
  bool salta = false;
  for (const auto& pezzo : Sistema::pezzi(uscita, '\0')) {
    if (salta) {
      salta = false;
      continue;
    }
    if (pezzo.size() < 4) continue;
    std::string_view stato(pezzo.data(), 2);
    percorsi.push_back(pezzo.substr(3));
    if (stato.find('R') != std::string_view::npos || stato.find('C') != std::string_view::npos) salta = true;
  }
  std::sort(percorsi.begin(), percorsi.end());
  return percorsi;
}

std::string tronco(const std::string& radice) {
  return troncoDa(Git::run(radice, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}, 5).out);
}

std::vector<std::string> fileDelRamo(const std::string& progetto, const std::string& tronco,
                                     const std::string& ramo) {
  auto esito = Git::run(progetto, {"diff", "--name-only", "-z", tronco + "..." + ramo}, 8, false, false);
  if (!esito.ok) return {};
  return percorsiDa(esito.out);
}

std::set<std::string> lineaRaccolta(const std::string& progetto, const std::string& tronco) {
  auto esito = Git::run(progetto,
                        {"rev-list", "--first-parent", "refs/heads/" + Nomi::ramoRaccolta, "^refs/heads/" + tronco, "--"},
                        8, false, false);
  if (!esito.ok) return {};
  auto righe = Sistema::pezzi(esito.out, '\n');
  return {righe.begin(), righe.end()};
}

std::vector<std::string> filePropri(const std::string& progetto, const std::string& tronco, const std::string& ramo,
                                    const std::set<std::string>& linea) {
  if (linea.empty()) return fileDelRamo(progetto, tronco, ramo);
  // Where the branch meets the collection: one of the collection's own
  // merges when the branch took the collection in, else a commit of the
  // trunk or of the branch itself.
  auto base = Git::run(progetto, {"merge-base", "refs/heads/" + ramo, "refs/heads/" + Nomi::ramoRaccolta}, 5);
  if (!base.ok || !linea.contains(base.out)) return fileDelRamo(progetto, tronco, ramo);
  auto esito = Git::run(progetto, {"diff", "--name-only", "-z", base.out, "refs/heads/" + ramo, "--"}, 8, false, false);
  if (!esito.ok) return {};
  return percorsiDa(esito.out);
}

std::vector<std::string> fileSporchi(const std::string& cartella) {
  auto esito = Git::run(cartella, {"status", "--porcelain", "-z"}, 8, false, false);
  if (!esito.ok) return {};
  return sporchiDa(esito.out);
}

ProgettoRegistro progetto(const std::string& radice, const std::vector<SessioneVista>& viste,
                          const std::map<std::string, std::string>& pronti) {
  const std::string troncoProgetto = tronco(radice);
  const std::set<std::string> linea = viste.empty() ? std::set<std::string>{} : lineaRaccolta(radice, troncoProgetto);
  std::vector<Sessione> sessioni;
  for (const auto& vista : viste) {
    if (!Sistema::cartellaEsiste(vista.cwd)) continue;
    std::string ramo = vista.ramo.empty() ? Git::run(vista.cwd, {"rev-parse", "--abbrev-ref", "HEAD"}, 5).out
                                          : vista.ramo;
    auto nota = pronti.find(ramo);
    auto cima = Git::run(vista.cwd, {"rev-parse", "--show-toplevel"}, 5);
    StatoSessione stato = nota != pronti.end() ? StatoSessione::pronto
                          : vista.eta >= 25    ? StatoSessione::fermo
                                               : StatoSessione::lavora;
    Sessione s{
        .id = vista.id,
        .ramo = ramo,
        .cartella = vista.cwd,
        .radice = cima.ok ? cima.out : vista.cwd,
        .stato = stato,
        .eta = vista.eta,
        .file = ramo == troncoProgetto ? std::vector<std::string>{} : filePropri(radice, troncoProgetto, ramo, linea),
        .sporchi = fileSporchi(vista.cwd),
        .nota = nota != pronti.end() ? nota->second : "",
        .scontro = std::nullopt,
        .remoto = "",
        .testa = Git::run(vista.cwd, {"rev-parse", "HEAD"}, 5).out,
    };
    sessioni.push_back(std::move(s));
  }
  ProgettoRegistro voce{
      .nome = ultimoNome(radice),
      .tronco = troncoProgetto,
      .guardia = Impostazioni::leggi(radice).guardia,
      .sessioni = std::move(sessioni),
      .sovrapposizioni = {},
      .coda = {},
      .raccolta = {},
  };
  voce.sovrapposizioni = sovrapposizioni(voce.sessioni);
  return voce;
}

void applicaCoda(ProgettoRegistro& progetto, const std::vector<std::string>& ordine,
                 const std::vector<std::string>& uniti, const std::map<std::string, Scontro>& daSistemare) {
  for (auto& s : progetto.sessioni) {
    if (contiene(uniti, s.ramo)) {
      s.stato = StatoSessione::unito;
    } else if (auto it = daSistemare.find(s.ramo); it != daSistemare.end()) {
      s.stato = StatoSessione::daSistemare;
      s.scontro = it->second;
    } else if (contiene(ordine, s.ramo)) {
      s.stato = StatoSessione::inCoda;
    }
  }
  progetto.coda.clear();
  for (const auto& ramo : ordine)
    if (!contiene(uniti, ramo) && !daSistemare.contains(ramo)) progetto.coda.push_back(ramo);
  progetto.raccolta = uniti;
  progetto.sovrapposizioni = sovrapposizioni(progetto.sessioni);
}

void scrivi(const Registro& registro, const std::string& in) {
  const std::string cartella = Sistema::cartellaDi(in);
  errno = 0;
  // Without an errno, something that is not a folder stands in the way.
  if (!Sistema::creaCartelle(cartella)) lancia(errno ? errno : ENOTDIR, "cannot create the folder " + cartella);
  Json documento = codifica(registro);
  if (!soloNumeriFiniti(documento)) lancia(EDOM, "the registry holds a number that JSON cannot write");
  const std::string testo = JsonTesto::compatto(documento);
  errno = 0;
  if (!Sistema::scriviAtomico(in, testo)) lancia(errno, "cannot write " + in);
}

}  // namespace Raccoglitore

std::vector<Sovrapposizione> sovrapposizioni(const std::vector<Sessione>& sessioni) {
  std::map<std::string, std::set<std::string>> rami;
  for (const auto& s : sessioni) {
    if (s.stato == StatoSessione::unito) continue;
    std::set<std::string> toccati(s.file.begin(), s.file.end());
    toccati.insert(s.sporchi.begin(), s.sporchi.end());
    for (const auto& percorso : toccati) rami[percorso].insert(s.ramo);
  }
  std::vector<Sovrapposizione> risultato;
  for (auto& [percorso, chi] : rami)
    if (chi.size() >= 2) risultato.push_back({percorso, std::vector<std::string>(chi.begin(), chi.end())});
  return risultato;
}
