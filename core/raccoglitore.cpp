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

// "main" when that branch exists, else "master" when that one does, else "main".
template <typename Esiste>
std::string troncoSe(Esiste esiste) {
  if (esiste("main")) return "main";
  if (esiste("master")) return "master";
  return "main";
}

}  // namespace

std::string troncoDa(std::string_view rami) {
  auto righe = Sistema::pezzi(rami, '\n');
  return troncoSe([&](const char* nome) { return contiene(righe, nome); });
}

std::string troncoDi(const std::map<std::string, std::string>& punte) {
  return troncoSe([&](const char* nome) { return punte.contains(nome); });
}

std::map<std::string, std::string> punteDa(std::string_view uscita) {
  std::map<std::string, std::string> punte;
  for (const auto& riga : Sistema::pezzi(uscita, '\n')) {
    const auto spazio = riga.find(' ');
    if (spazio == std::string::npos || spazio == 0 || spazio + 1 == riga.size()) continue;
    punte[riga.substr(spazio + 1)] = riga.substr(0, spazio);
  }
  return punte;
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

std::string tronco(const std::string& radice, Mondo& mondo) {
  return troncoDa(mondo.git(radice, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}, 5).out);
}

std::vector<std::string> fileDelRamo(const std::string& progetto, const std::string& tronco,
                                     const std::string& ramo, Mondo& mondo) {
  auto esito = mondo.git(progetto, {"diff", "--name-only", "-z", tronco + "..." + ramo}, 8, false, false);
  if (!esito.ok) return {};
  return percorsiDa(esito.out);
}

std::set<std::string> lineaRaccolta(const std::string& progetto, const std::string& tronco, Mondo& mondo) {
  auto esito = mondo.git(progetto,
                         {"rev-list", "--first-parent", "refs/heads/" + Nomi::ramoRaccolta, "^refs/heads/" + tronco, "--"},
                         8, false, false);
  if (!esito.ok) return {};
  auto righe = Sistema::pezzi(esito.out, '\n');
  return {righe.begin(), righe.end()};
}

std::vector<std::string> filePropri(const std::string& progetto, const std::string& tronco, const std::string& ramo,
                                    const std::set<std::string>& linea, Mondo& mondo) {
  if (linea.empty()) return fileDelRamo(progetto, tronco, ramo, mondo);
  // Where the branch meets the collection: one of the collection's own
  // merges when the branch took the collection in, else a commit of the
  // trunk or of the branch itself.
  auto base = mondo.git(progetto, {"merge-base", "refs/heads/" + ramo, "refs/heads/" + Nomi::ramoRaccolta}, 5);
  if (!base.ok || !linea.contains(base.out)) {
    // Elsewhere (the branch's own tip, merged since, or a collection commit
    // delivered to the trunk): what came in with the collection must not
    // count, so the files are those the branch's own line changes, a merge
    // on it only for what differs from all its parents.
    auto suoi = mondo.git(progetto,
                          {"log", "--first-parent", "-c", "--name-only", "-z", "--format=", "refs/heads/" + ramo,
                           "^refs/heads/" + tronco, "--"},
                          8, false, false);
    if (!suoi.ok) return {};
    auto file = percorsiDa(suoi.out);
    file.erase(std::unique(file.begin(), file.end()), file.end());
    return file;
  }
  auto esito = mondo.git(progetto, {"diff", "--name-only", "-z", base.out, "refs/heads/" + ramo, "--"}, 8, false, false);
  if (!esito.ok) return {};
  return percorsiDa(esito.out);
}

std::vector<std::string> fileSporchi(const std::string& cartella, Mondo& mondo) {
  auto esito = mondo.git(cartella, {"status", "--porcelain", "-z"}, 8, false, false);
  if (!esito.ok) return {};
  return sporchiDa(esito.out);
}

std::map<std::string, std::string> punte(const std::string& radice, Mondo& mondo) {
  auto esito = mondo.git(radice, {"for-each-ref", "--format=%(objectname) %(refname:short)", "refs/heads"}, 5);
  if (!esito.ok) return {};
  return punteDa(esito.out);
}

std::string ramoDi(const SessioneVista& vista, Mondo& mondo) {
  return vista.ramo.empty() ? mondo.git(vista.cwd, {"rev-parse", "--abbrev-ref", "HEAD"}, 5).out : vista.ramo;
}

std::string testaDi(const std::string& cartella, Mondo& mondo) { return mondo.git(cartella, {"rev-parse", "HEAD"}, 5).out; }

FattiSessione fatti(const std::string& radice, const std::string& tronco, const std::set<std::string>& linea,
                    const SessioneVista& vista) {
  FattiSessione f;
  f.ramo = ramoDi(vista);
  auto cima = Git::run(vista.cwd, {"rev-parse", "--show-toplevel"}, 5);
  f.radice = cima.ok ? cima.out : vista.cwd;
  if (f.ramo != tronco) f.file = filePropri(radice, tronco, f.ramo, linea);
  f.sporchi = fileSporchi(vista.cwd);
  f.testa = testaDi(vista.cwd);
  return f;
}

Sessione sessione(const SessioneVista& vista, const FattiSessione& fatti,
                  const std::map<std::string, std::string>& pronti) {
  auto nota = pronti.find(fatti.ramo);
  StatoSessione stato = nota != pronti.end() ? StatoSessione::pronto
                        : vista.eta >= 25    ? StatoSessione::fermo
                                             : StatoSessione::lavora;
  return Sessione{
      .id = vista.id,
      .ramo = fatti.ramo,
      .cartella = vista.cwd,
      .radice = fatti.radice,
      .stato = stato,
      .eta = vista.eta,
      .file = fatti.file,
      .sporchi = fatti.sporchi,
      .nota = nota != pronti.end() ? nota->second : "",
      .scontro = std::nullopt,
      .remoto = "",
      .testa = fatti.testa,
  };
}

ProgettoRegistro voce(const std::string& radice, const std::string& tronco, std::vector<Sessione> sessioni,
                      bool guardia) {
  ProgettoRegistro voce{
      .nome = ultimoNome(radice),
      .tronco = tronco,
      .guardia = guardia,
      .sessioni = std::move(sessioni),
      .sovrapposizioni = {},
      .coda = {},
      .raccolta = {},
  };
  voce.sovrapposizioni = sovrapposizioni(voce.sessioni);
  return voce;
}

ProgettoRegistro progetto(const std::string& radice, const std::vector<SessioneVista>& viste,
                          const std::map<std::string, std::string>& pronti) {
  const std::string troncoProgetto = tronco(radice);
  const std::set<std::string> linea = viste.empty() ? std::set<std::string>{} : lineaRaccolta(radice, troncoProgetto);
  std::vector<Sessione> sessioni;
  for (const auto& vista : viste) {
    if (!Sistema::cartellaEsiste(vista.cwd)) continue;
    sessioni.push_back(sessione(vista, fatti(radice, troncoProgetto, linea, vista), pronti));
  }
  return voce(radice, troncoProgetto, std::move(sessioni), Impostazioni::leggi(radice).guardia);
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

bool scrivibile(const ProgettoRegistro& progetto) { return soloNumeriFiniti(codifica(progetto)); }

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
