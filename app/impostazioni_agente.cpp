#include "app/impostazioni_agente.h"

#include "app/worktree.h"
#include "cli/mcp.h"
#include "core/git.h"
#include "core/sistema/file.h"
#include "core/sistema/testo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace ImpostazioniAgente {
namespace {

// Notification and UserPromptSubmit get no answer: they tell the hook when
// the agent waits for the person and when the person has answered.
const std::vector<std::string> eventi = {"SessionStart", "PreToolUse", "Stop", "Notification", "UserPromptSubmit"};

Json gancio(const std::string& drumo) {
  return Json::array({{{"type", "command"}, {"command", drumo}, {"args", {"hook"}}}});
}

// The program an entry starts: the command itself when it has "args", else the
// first word of the line, quoted or not.
std::string programma(const Json& voce) {
  auto c = voce.find("command");
  if (c == voce.end() || !c->is_string()) return "";
  const std::string comando = c->get<std::string>();
  if (voce.contains("args")) return comando;
  const size_t inizio = comando.find_first_not_of(" \t");
  if (inizio == std::string::npos) return "";
  const char primo = comando[inizio];
  if (primo == '"' || primo == '\'') {
    const size_t fine = comando.find(primo, inizio + 1);
    return comando.substr(inizio + 1, fine == std::string::npos ? std::string::npos : fine - inizio - 1);
  }
  return comando.substr(inizio, comando.find_first_of(" \t", inizio) - inizio);
}

// The existing file as an object: none or blank text is an empty object, so
// nothing of the user's is in it to lose.
Fusione oggetto(const std::optional<std::string>& testo) {
  if (!testo || testo->find_first_not_of(" \t\r\n") == std::string::npos) return {Json::object(), ""};
  auto valore = JsonTesto::analizza(*testo);
  if (!valore) return {std::nullopt, "non è JSON valido"};
  if (!valore->is_object()) return {std::nullopt, "non è un oggetto JSON"};
  return {std::move(*valore), ""};
}

Fusione rifiuto(const std::string& motivo) { return {std::nullopt, motivo}; }

// The agent's own commands of drumo; the others (hook, mcp, githook) are run
// by the agent's machinery or by git, never typed.
const std::vector<std::string> comandiAgente = {"pronto", "annulla", "prenota", "libera", "fai"};

const std::string prefissoMcp = "mcp__" + server + "__";

// A path a shell reads as one word without quotes.
bool senzaVirgolette(std::string_view percorso) {
  return !percorso.empty() && std::all_of(percorso.begin(), percorso.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
  });
}

}  // namespace

std::vector<std::string> permessi(const std::string& drumo) {
  std::vector<std::string> r;
  for (const auto& s : MCP::strumenti()) r.push_back(prefissoMcp + s["name"].get<std::string>());
  for (const auto& comando : comandiAgente) {
    r.push_back("Bash(\"" + drumo + "\" " + comando + ":*)");
    if (senzaVirgolette(drumo)) r.push_back("Bash(" + drumo + " " + comando + ":*)");
  }
  return r;
}

bool permessoDiDrumo(std::string_view regola) {
  if (regola.starts_with(prefissoMcp)) return true;
  if (!regola.starts_with("Bash(") || !regola.ends_with(":*)")) return false;
  std::string_view dentro = regola.substr(5, regola.size() - 8);
  const size_t spazio = dentro.rfind(' ');
  if (spazio == std::string_view::npos) return false;
  const std::string_view parola = dentro.substr(spazio + 1);
  if (std::find(comandiAgente.begin(), comandiAgente.end(), parola) == comandiAgente.end()) return false;
  std::string_view programma = dentro.substr(0, spazio);
  if (programma.size() >= 2 && programma.front() == '"' && programma.back() == '"')
    programma = programma.substr(1, programma.size() - 2);
  const size_t barra = programma.rfind('/');
  return (barra == std::string_view::npos ? programma : programma.substr(barra + 1)) == "drumo";
}

Json impostazioni(const std::string& drumo) {
  return {{"hooks",
           {{"SessionStart", Json::array({{{"hooks", gancio(drumo)}}})},
            {"PreToolUse", Json::array({{{"matcher", strumenti}, {"hooks", gancio(drumo)}}})},
            {"Stop", Json::array({{{"hooks", gancio(drumo)}}})},
            {"Notification", Json::array({{{"hooks", gancio(drumo)}}})},
            {"UserPromptSubmit", Json::array({{{"hooks", gancio(drumo)}}})}}},
          {"enabledMcpjsonServers", Json::array({server})},
          {"permissions", {{"allow", permessi(drumo)}}}};
}

Json serverMcp(const std::string& drumo) { return {{"type", "stdio"}, {"command", drumo}, {"args", {"mcp"}}}; }

bool diDrumo(const Json& voce) {
  if (!voce.is_object()) return false;
  const std::string p = programma(voce);
  const size_t barra = p.rfind('/');
  return (barra == std::string::npos ? p : p.substr(barra + 1)) == "drumo";
}

Fusione unisciImpostazioni(const std::optional<std::string>& testo, const std::string& drumo) {
  Fusione f = oggetto(testo);
  if (!f.json) return f;
  Json& o = *f.json;
  const Json nostre = impostazioni(drumo);

  if (!o.contains("hooks")) o["hooks"] = Json::object();
  Json& ganci = o["hooks"];
  if (!ganci.is_object()) return rifiuto("\"hooks\" non è un oggetto");
  for (const auto& evento : eventi)
    if (ganci.contains(evento) && !ganci[evento].is_array()) return rifiuto("\"hooks\"." + evento + " non è una lista");
  auto approvati = o.find("enabledMcpjsonServers");
  if (approvati != o.end() && !approvati->is_array()) return rifiuto("\"enabledMcpjsonServers\" non è una lista");
  auto permessi_ = o.find("permissions");
  if (permessi_ != o.end() && !permessi_->is_object()) return rifiuto("\"permissions\" non è un oggetto");
  if (permessi_ != o.end() && permessi_->contains("allow") && !(*permessi_)["allow"].is_array())
    return rifiuto("\"permissions\".allow non è una lista");

  // Drumo's entries go wherever they are, under any event; a group left
  // without commands by that goes too, and so does an event left empty.
  for (auto evento = ganci.begin(); evento != ganci.end();) {
    if (!evento->is_array()) {
      ++evento;
      continue;
    }
    bool tolto = false;
    Json gruppi = Json::array();
    for (auto gruppo : *evento) {
      if (gruppo.is_object() && gruppo.contains("hooks") && gruppo["hooks"].is_array()) {
        Json& comandi = gruppo["hooks"];
        const size_t prima = comandi.size();
        comandi.erase(std::remove_if(comandi.begin(), comandi.end(), diDrumo), comandi.end());
        if (comandi.size() != prima) {
          tolto = true;
          if (comandi.empty()) continue;
        }
      }
      gruppi.push_back(std::move(gruppo));
    }
    *evento = std::move(gruppi);
    if (tolto && evento->empty())
      evento = ganci.erase(evento);
    else
      ++evento;
  }
  for (const auto& evento : eventi) {
    if (!ganci.contains(evento)) ganci[evento] = Json::array();
    for (const auto& gruppo : nostre["hooks"][evento]) ganci[evento].push_back(gruppo);
  }

  if (!o.contains("enabledMcpjsonServers")) o["enabledMcpjsonServers"] = Json::array();
  Json& lista = o["enabledMcpjsonServers"];
  if (std::find(lista.begin(), lista.end(), Json(server)) == lista.end()) lista.push_back(server);

  // The user's rules stay in their order; Drumo's, of this install or an
  // earlier one, are replaced by this install's, after them.
  Json& consentiti = o["permissions"]["allow"];
  if (consentiti.is_null()) consentiti = Json::array();
  consentiti.erase(std::remove_if(consentiti.begin(), consentiti.end(),
                                  [](const Json& r) { return r.is_string() && permessoDiDrumo(r.get<std::string>()); }),
                   consentiti.end());
  for (const auto& r : nostre["permissions"]["allow"]) consentiti.push_back(r);
  return f;
}

Fusione unisciMcp(const std::optional<std::string>& testo, const std::string& drumo) {
  Fusione f = oggetto(testo);
  if (!f.json) return f;
  Json& o = *f.json;
  if (!o.contains("mcpServers")) o["mcpServers"] = Json::object();
  Json& server_ = o["mcpServers"];
  if (!server_.is_object()) return rifiuto("\"mcpServers\" non è un oggetto");
  for (auto it = server_.begin(); it != server_.end();)
    it = it.key() != server && diDrumo(*it) ? server_.erase(it) : std::next(it);
  server_[server] = serverMcp(drumo);
  return f;
}

const std::vector<std::string>& esclusioni() {
  static const std::vector<std::string> righe = {"/" + fileImpostazioni, "/" + fileMcp};
  return righe;
}

std::optional<std::string> conEsclusioni(std::string_view exclude) {
  std::vector<std::string> presenti = Sistema::pezzi(exclude, '\n');
  for (auto& riga : presenti)
    while (!riga.empty() && (riga.back() == '\r' || riga.back() == ' ' || riga.back() == '\t')) riga.pop_back();
  std::string aggiunte;
  for (const auto& riga : esclusioni())
    if (std::find(presenti.begin(), presenti.end(), riga) == presenti.end()) aggiunte += riga + "\n";
  if (aggiunte.empty()) return std::nullopt;
  std::string testo(exclude);
  if (!testo.empty() && testo.back() != '\n') testo += "\n";
  return testo + "# Impostazioni degli agenti, scritte da Drumo in ogni worktree\n" + aggiunte;
}

Scrittura scrivi(const std::string& worktree, const std::string& drumo) {
  Scrittura esito;
  // The exclude file lives in the repository's common folder, so one line
  // serves every worktree.
  const std::string comune = cartellaGitComune(worktree);
  const std::string exclude = (comune.empty() ? worktree + "/.git" : comune) + "/info/exclude";
  if (auto testo = conEsclusioni(Sistema::leggiFile(exclude).value_or("")))
    if (!Sistema::creaCartelle(Sistema::cartellaDi(exclude)) || !Sistema::scriviAtomico(exclude, *testo))
      esito.problemi.push_back("Drumo: non riesco a scrivere in " + exclude + ": git vedrà le impostazioni come file nuovi.");

  for (const auto& [file, unisci] : {std::pair{fileImpostazioni, &unisciImpostazioni}, {fileMcp, &unisciMcp}}) {
    const std::string percorso = worktree + "/" + file;
    struct stat st;
    const bool esiste = lstat(percorso.c_str(), &st) == 0;
    const auto testo = Sistema::leggiFile(percorso);
    if (esiste && !testo) {
      esito.problemi.push_back("Drumo: non riesco a leggere " + percorso + ": lo lascio com'è.");
      continue;
    }
    const Fusione f = unisci(testo, drumo);
    if (!f.json) {
      esito.problemi.push_back("Drumo: lascio com'è " + percorso + ": " + f.motivo +
                               ". Sistemalo e rilancia DrumoApp guarda.");
      continue;
    }
    // A file that already says all of it is not rewritten, not even reformatted.
    if (testo && JsonTesto::analizza(*testo) == f.json) continue;
    // A file the project commits is the team's: changed here, it would leave
    // the worktree with changes no agent made, and drumo pronto would refuse.
    if (testo && !Git::run(worktree, {"ls-files", "--", file}, 5).out.empty()) {
      esito.problemi.push_back("Drumo: lascio com'è " + percorso +
                               ": è un file del progetto, e cambiarlo lascerebbe il worktree con modifiche non salvate.");
      continue;
    }
    if (!Sistema::creaCartelle(Sistema::cartellaDi(percorso)) ||
        !Sistema::scriviAtomico(percorso, JsonTesto::bello(*f.json))) {
      esito.problemi.push_back("Drumo: non riesco a scrivere " + percorso + ".");
      continue;
    }
    esito.scritti.push_back(file);
  }
  return esito;
}

}  // namespace ImpostazioniAgente
