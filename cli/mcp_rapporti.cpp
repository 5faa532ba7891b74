// The two reports an agent reads through the MCP tools drumo_stato and
// drumo_file: built from the registry alone, they change nothing.
#include "cli/mcp_rapporti.h"

#include "cli/vigile.h"

#include <set>

namespace MCP {

namespace {

struct Qui {
  const ProgettoRegistro& progetto;
  std::optional<Sessione> propria;
};

/// The watched project of the working folder and the agent's own session;
/// nothing when the registry is missing or stale, the folder belongs to no
/// project, or the project's guard is off.
std::optional<Qui> trova(const std::string& cwd, const std::optional<Registro>& registro, double ora) {
  if (!registro || !fresco(*registro, ora)) return std::nullopt;
  auto dove = Vigile::progetto(cwd, *registro);
  if (!dove) return std::nullopt;
  auto trovato = registro->progetti.find(dove->percorso);
  if (trovato == registro->progetti.end() || !trovato->second.guardia) return std::nullopt;
  return Qui{trovato->second, dove->sessione};
}

std::string etichetta(StatoSessione stato) {
  auto voce = Vigile::stati.find(stato);
  return voce != Vigile::stati.end() ? voce->second : std::string(testoStato(stato));
}

template <class Lista>
std::string unisci(const Lista& voci, const std::string& separatore) {
  std::string testo;
  bool primo = true;
  for (const auto& v : voci) {
    if (!primo) testo += separatore;
    testo += v;
    primo = false;
  }
  return testo;
}

bool contiene(const std::vector<std::string>& lista, const std::string& voce) {
  for (const auto& v : lista)
    if (v == voce) return true;
  return false;
}

bool tolto(std::string& percorso, const std::string& cartella) {
  if (percorso.size() <= cartella.size() || percorso.compare(0, cartella.size(), cartella) != 0 ||
      percorso[cartella.size()] != '/')
    return false;
  percorso.erase(0, cartella.size() + 1);
  return true;
}

// An agent needs the gist of another branch, not its whole list.
constexpr size_t fileMostrati = 12;

std::string fileDi(const Sessione& s) {
  std::set<std::string> tutti(s.file.begin(), s.file.end());
  tutti.insert(s.sporchi.begin(), s.sporchi.end());
  if (tutti.empty()) return "nessun file ancora";
  std::vector<std::string> primi;
  for (const auto& f : tutti) {
    if (primi.size() == fileMostrati) break;
    primi.push_back(f);
  }
  std::string testo = unisci(primi, ", ");
  if (tutti.size() > fileMostrati) testo += " e altri " + std::to_string(tutti.size() - fileMostrati);
  return testo;
}

}  // namespace

bool fresco(const Registro& registro, double ora) { return !(ora - registro.aggiornato > Vigile::scadenza); }

std::string StatoRicordato::stato(const std::string& cwd, const std::optional<Registro>& registro, double ora,
                                  unsigned long long versione) {
  if (!registro || !fresco(*registro, ora)) return assente;
  if (!chiave_ || chiave_->first != versione || chiave_->second != cwd) {
    testo_ = MCP::stato(cwd, registro, ora);
    chiave_.emplace(versione, cwd);
  }
  return testo_;
}

std::string stato(const std::string& cwd, const std::optional<Registro>& registro, double ora) {
  auto qui = trova(cwd, registro, ora);
  if (!qui) return assente;
  const ProgettoRegistro& p = qui->progetto;

  std::vector<std::string> righe;
  std::string prima = "Progetto " + p.nome + ", tronco " + p.tronco + ".";
  if (qui->propria) prima += " Tu sei sul ramo " + qui->propria->ramo + ".";
  righe.push_back(prima);

  std::set<std::string> visti;
  for (const auto& s : p.sessioni) {
    if (qui->propria && s.ramo == qui->propria->ramo) continue;
    if (!visti.insert(s.ramo).second) continue;
    righe.push_back(s.ramo + " (" + etichetta(s.stato) + "): " + fileDi(s));
  }
  if (visti.empty()) righe.push_back("Nessun altro agente al lavoro.");

  for (const auto& previsto : p.previsti)
    righe.push_back("Oggi non si unirebbero: " + unisci(previsto.rami, " e ") + " su " + unisci(previsto.file, ", "));
  if (!p.coda.empty()) righe.push_back("In coda: " + unisci(p.coda, ", "));
  if (!p.raccolta.empty()) righe.push_back("Già nella raccolta: " + unisci(p.raccolta, ", "));
  if (p.semaforo)
    righe.push_back(p.semaforo->ramo + " sta eseguendo " + p.semaforo->cosa +
                    ": gli altri comandi riservati aspettano.");
  return unisci(righe, "\n");
}

std::string file(const std::string& percorsoDato, const std::string& cwd, const std::optional<Registro>& registro,
                 double ora) {
  auto qui = trova(cwd, registro, ora);
  if (!qui) return assente;
  const ProgettoRegistro& p = qui->progetto;

  std::string percorso = percorsoDato;
  if (!(qui->propria && tolto(percorso, qui->propria->radice))) tolto(percorso, cwd);

  std::vector<const Sessione*> altre;
  for (const auto& s : p.sessioni) {
    if (qui->propria && s.ramo == qui->propria->ramo) continue;
    if (s.stato == StatoSessione::unito) continue;
    if (contiene(s.file, percorso) || contiene(s.sporchi, percorso)) altre.push_back(&s);
  }
  if (altre.empty()) return "Nessun altro ramo tocca " + percorso + ".";

  std::vector<std::string> chi;
  std::set<std::string> visti;
  for (const Sessione* s : altre)
    if (visti.insert(s->ramo).second)
      chi.push_back(s->ramo + " (" + etichetta(s->stato) + ", " + Vigile::quanto(s->eta) + ")");
  std::string testo = percorso + " è toccato anche da: " + unisci(chi, ", ") +
                      ". Guarda cosa hanno fatto: git diff " + p.tronco + "..." + altre.front()->ramo + " -- \"" +
                      percorso + "\"";

  if (qui->propria) {
    const std::string& mio = qui->propria->ramo;
    for (const auto& previsto : p.previsti) {
      if (!contiene(previsto.rami, mio) || !contiene(previsto.file, percorso)) continue;
      std::string altro;
      for (const auto& r : previsto.rami)
        if (r != mio) {
          altro = r;
          break;
        }
      testo += "\nAttenzione: oggi il tuo ramo e " + altro + " su questo file non si unirebbero.";
      break;
    }
  }
  return testo;
}

}  // namespace MCP
