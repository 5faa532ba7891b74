#include "app/impostazioni_agente.h"

#include "app/worktree.h"
#include "cli/mcp.h"
#include "cli/vigile.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/nomi.h"
#include "core/sistema/file.h"
#include "core/sistema/testo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <tuple>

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

// `percorso` is `cartella` or lies below it; an empty folder holds nothing.
bool dentro(std::string_view percorso, std::string_view cartella) {
  if (cartella.empty() || percorso.size() < cartella.size() || percorso.compare(0, cartella.size(), cartella) != 0)
    return false;
  return percorso.size() == cartella.size() || percorso[cartella.size()] == '/' || cartella == "/";
}

bool fileDiImpostazioni(std::string_view percorso, std::string_view cartella) {
  if (cartella.empty()) return false;
  for (const auto& f : fileDellAgente)
    if (percorso.size() == cartella.size() + 1 + f.size() && dentro(percorso, cartella) &&
        percorso.substr(cartella.size() + 1) == f)
      return true;
  return false;
}

// Whether an entry on `percorso` is Drumo's: see `Recinto`.
bool nostro(const Recinto& r, std::string_view percorso, bool scrittura) {
  return dentro(percorso, r.dati) || dentro(percorso, r.gitComune) || fileDiImpostazioni(percorso, r.worktree) ||
         fileDiImpostazioni(percorso, r.radice) || (scrittura && dentro(percorso, r.worktree));
}

void aggiungiUnaVolta(std::vector<std::string>& v, std::string s) {
  if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(std::move(s));
}

// The permission rule of a tool on an absolute path: the double slash marks
// the path as absolute.
std::string regola(std::string_view strumento, const std::string& percorso) {
  return std::string(strumento) + "(/" + percorso + ")";
}

// The path of one of Drumo's kinds of rule, else nothing.
std::optional<std::string> percorsoDi(const std::string& r, std::string_view strumento) {
  const std::string inizio = std::string(strumento) + "(//";
  if (r.size() <= inizio.size() || !r.starts_with(inizio) || r.back() != ')') return std::nullopt;
  return r.substr(inizio.size() - 1, r.size() - inizio.size());
}

// The object under `chiave`, made when missing; nothing when it is something else.
Json* oggettoIn(Json& padre, const std::string& chiave) {
  if (!padre.contains(chiave)) padre[chiave] = Json::object();
  Json& v = padre[chiave];
  return v.is_object() ? &v : nullptr;
}

// A list's own entries kept in their order, Drumo's dropped and the new ones
// appended; a list left empty goes.
void rimpiazza(Json& padre, const std::string& chiave, const std::function<bool(const std::string&)>& diDrumo,
               const std::vector<std::string>& nostre) {
  Json lista = Json::array();
  if (auto it = padre.find(chiave); it != padre.end())
    for (const auto& voce : *it)
      if (!voce.is_string() || !diDrumo(voce.get<std::string>())) lista.push_back(voce);
  for (const auto& n : nostre) lista.push_back(n);
  if (lista.empty())
    padre.erase(chiave);
  else
    padre[chiave] = std::move(lista);
}

// Lays the wall over the settings object; the reason when its shape leaves
// no room for it.
std::string applicaRecinto(Json& o, const Recinto& r) {
  Json* sandbox = oggettoIn(o, "sandbox");
  if (!sandbox) return "\"sandbox\" non è un oggetto";
  Json* fs = oggettoIn(*sandbox, "filesystem");
  if (!fs) return "\"sandbox\".filesystem non è un oggetto";
  Json* permessi = oggettoIn(o, "permissions");
  if (!permessi) return "\"permissions\" non è un oggetto";
  for (const auto& [padre, chiave, nome] :
       {std::tuple{fs, "allowWrite", "\"sandbox\".filesystem.allowWrite"},
        {fs, "denyWrite", "\"sandbox\".filesystem.denyWrite"},
        {fs, "denyRead", "\"sandbox\".filesystem.denyRead"},
        {permessi, "deny", "\"permissions\".deny"}})
    if (padre->contains(chiave) && !(*padre)[chiave].is_array()) return std::string(nome) + " non è una lista";

  (*sandbox)["enabled"] = r.sandbox;
  if (r.sandbox) {
    // Without bwrap the agent refuses to start rather than run unwalled,
    // and no call may step outside the sandbox.
    (*sandbox)["failIfUnavailable"] = true;
    (*sandbox)["allowUnsandboxedCommands"] = false;
  }
  auto scrittura = [&](const std::string& p) { return nostro(r, p, true); };
  auto lettura = [&](const std::string& p) { return nostro(r, p, false); };
  const std::vector<std::string> nessuna;
  rimpiazza(*fs, "allowWrite", scrittura, r.sandbox ? r.scrivibili : nessuna);
  rimpiazza(*fs, "denyWrite", scrittura, r.sandbox ? r.protetti : nessuna);
  rimpiazza(*fs, "denyRead", lettura, r.sandbox ? r.nascosti : nessuna);
  if (fs->empty()) sandbox->erase("filesystem");

  // The write tools and Read are outside the sandbox, so their rules hold
  // whether it is on or not.
  std::vector<std::string> regole;
  for (const auto& p : r.nonModificabili) regole.push_back(regola("Edit", p));
  for (const auto& p : r.nascosti) regole.push_back(regola("Read", p));
  rimpiazza(*permessi, "deny",
            [&](const std::string& voce) {
              if (auto p = percorsoDi(voce, "Edit")) return scrittura(*p);
              if (auto p = percorsoDi(voce, "Read")) return lettura(*p);
              return false;
            },
            regole);
  if (permessi->empty()) o.erase("permissions");
  return "";
}

}  // namespace

Recinto recinto(const Luoghi& l) {
  Recinto r;
  r.sandbox = l.sandbox;
  r.worktree = l.worktree;
  r.radice = l.radice;
  r.gitComune = l.gitComune;
  r.dati = l.dati;
  // Walled for the shell and for the tools alike.
  std::vector<std::string> comuni;
  if (!l.gitComune.empty()) {
    r.scrivibili.push_back(l.gitComune);
    // What would let the agent change git's own checks, its configuration,
    // or the branches that only Drumo and the person move.
    std::vector<std::string> git = {"hooks", "config", "packed-refs"};
    if (!l.tronco.empty()) git.push_back("refs/heads/" + l.tronco);
    git.push_back("refs/heads/" + Nomi::ramoRaccolta);
    for (const auto& f : git)
      if (l.esiste(l.gitComune + "/" + f)) aggiungiUnaVolta(comuni, l.gitComune + "/" + f);
  }
  if (!l.dati.empty()) {
    r.scrivibili.push_back(l.dati);
    std::vector<std::string> nomi = l.nelDati;
    std::sort(nomi.begin(), nomi.end());
    // A name with a leading dot is a file being written, there for a moment.
    for (const auto& n : nomi)
      if (!n.empty() && n[0] != '.' && n.find('/') == std::string::npos &&
          std::find(datiDellAgente.begin(), datiDellAgente.end(), n) == datiDellAgente.end())
        aggiungiUnaVolta(comuni, l.dati + "/" + n);
  }
  std::vector<std::string> riservati;
  for (const auto& p : l.prenotazioni) {
    if (p.ramo == l.ramo) continue;
    for (const auto& voce : p.file) {
      if (voce.empty() || l.worktree.empty()) continue;
      // A folder's entry ends with "/": the folder is walled whole.
      const std::string percorso = Vigile::risolto(l.worktree, voce);
      if (percorso.size() > l.worktree.size() && dentro(percorso, l.worktree) && l.esiste(percorso))
        aggiungiUnaVolta(riservati, percorso);
    }
  }

  // A settings file made by the shell could add a hook that runs outside the
  // sandbox, so the shell gets the whole .claude folder walled rather than a
  // settings.json that may not exist (and would show to git as a new file);
  // .mcp.json is ignored by git. The main worktree is out of its reach.
  // The shell's wall is a read-only mount of each path as it is when a command
  // starts; a file that DrumoApp or the hook replaces by rename on its own
  // schedule would vanish from under that mount, and the agent's command would
  // fail at random. The agent adds the write tools' deny rules to that wall,
  // so those files are in neither: the hook refuses the write tools anything
  // in the data folder, and DrumoApp writes them again on its next pass.
  std::erase_if(comuni, [&](const std::string& p) {
    return std::any_of(datiRiscritti.begin(), datiRiscritti.end(),
                       [&](const std::string& n) { return !l.dati.empty() && p == l.dati + "/" + n; });
  });
  r.protetti = comuni;
  if (!l.worktree.empty()) {
    // There whenever the settings are: they live in it.
    r.protetti.push_back(l.worktree + "/.claude");
    r.protetti.push_back(l.worktree + "/" + fileMcp);
  }
  // The write tools are refused file by file, in both worktrees.
  r.nonModificabili = comuni;
  for (const auto* cartella : {&l.worktree, &l.radice})
    if (!cartella->empty())
      for (const auto& f : fileDellAgente) aggiungiUnaVolta(r.nonModificabili, *cartella + "/" + f);
  // The write tools name the file they write, so the guard refuses another
  // branch's reserved file with its own words, which say whose it is: a deny
  // rule would come first and say only that the settings forbid it.
  for (const auto& p : riservati) aggiungiUnaVolta(r.protetti, p);
  if (!l.dati.empty() && std::find(l.nelDati.begin(), l.nelDati.end(), "pannello.url") != l.nelDati.end())
    r.nascosti.push_back(l.dati + "/pannello.url");
  return r;
}

std::string rigaSandbox(const std::optional<bool>& scelta, bool disponibile) {
  if (scelta.value_or(disponibile))
    return "Drumo: la shell degli agenti gira nella loro sandbox: fuori dal worktree scrive solo nella cartella git, "
           "e mai nei file prenotati da altri rami.";
  if (scelta) return "Drumo: la shell degli agenti gira senza sandbox, come chiesto: DrumoApp guarda --con-sandbox la riaccende.";
  return "Drumo: la shell degli agenti gira senza sandbox: manca bubblewrap (apt-get install bubblewrap socat), poi "
         "DrumoApp guarda.";
}

bool sandboxVoluta(const ImpostazioniProgetto& impostazioni) {
  return impostazioni.sandbox ? *impostazioni.sandbox : sandboxDisponibile();
}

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

Fusione unisciImpostazioni(const std::optional<std::string>& testo, const std::string& drumo,
                           const std::optional<Recinto>& recinto) {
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
  if (recinto)
    if (auto motivo = applicaRecinto(o, *recinto); !motivo.empty()) return rifiuto(motivo);
  return f;
}

Fusione unisciRecinto(const std::optional<std::string>& testo, const Recinto& recinto) {
  Fusione f = oggetto(testo);
  if (!f.json) return f;
  if (auto motivo = applicaRecinto(*f.json, recinto); !motivo.empty()) return rifiuto(motivo);
  return f;
}

bool conDrumo(const Json& o) {
  auto ganci = o.find("hooks");
  if (ganci == o.end() || !ganci->is_object()) return false;
  for (const auto& [_, gruppi] : ganci->items()) {
    if (!gruppi.is_array()) continue;
    for (const auto& g : gruppi)
      if (g.is_object() && g.contains("hooks") && g["hooks"].is_array())
        for (const auto& c : g["hooks"])
          if (diDrumo(c)) return true;
  }
  return false;
}

bool inSandbox(const Json& o) {
  auto s = o.find("sandbox");
  if (s == o.end() || !s->is_object()) return false;
  auto acceso = s->find("enabled");
  return acceso != s->end() && acceso->is_boolean() && acceso->get<bool>();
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
  // A file being rewritten has its temporary file beside it for a moment:
  // git must not see that either, or an agent's drumo pronto in that moment
  // would find unsaved changes.
  static const std::vector<std::string> righe = [] {
    std::vector<std::string> r;
    for (const auto& f : {fileImpostazioni, fileMcp}) r.push_back("/" + f);
    for (const auto& f : {fileImpostazioni, fileMcp}) {
      const std::string cartella = Sistema::cartellaDi(f);
      const std::string nome = f.substr(cartella.empty() ? 0 : cartella.size() + 1);
      r.push_back("/" + (cartella.empty() ? "" : cartella + "/") + Sistema::inizioTemporaneo(nome) + "*");
    }
    return r;
  }();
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

Scrittura scrivi(const std::string& worktree, const std::string& drumo, const Recinto& recinto) {
  Scrittura esito;
  // The exclude file lives in the repository's common folder, so one line
  // serves every worktree.
  const std::string comune = cartellaGitComune(worktree);
  const std::string exclude = (comune.empty() ? worktree + "/.git" : comune) + "/info/exclude";
  if (auto testo = conEsclusioni(Sistema::leggiFile(exclude).value_or("")))
    if (!Sistema::creaCartelle(Sistema::cartellaDi(exclude)) || !Sistema::scriviAtomico(exclude, *testo))
      esito.problemi.push_back("Drumo: non riesco a scrivere in " + exclude + ": git vedrà le impostazioni come file nuovi.");

  auto impostazioni = [&](const std::optional<std::string>& testo, const std::string& d) {
    return unisciImpostazioni(testo, d, recinto);
  };
  using Unisci = std::function<Fusione(const std::optional<std::string>&, const std::string&)>;
  for (const auto& [file, unisci] : {std::pair<std::string, Unisci>{fileImpostazioni, impostazioni}, {fileMcp, unisciMcp}}) {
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

Luoghi luoghiSulDisco(const std::string& worktree, const std::string& radice, const std::string& ramo,
                      const std::string& tronco, std::vector<Prenotazione> prenotazioni, bool sandbox) {
  Luoghi l;
  l.worktree = worktree;
  l.radice = radice;
  l.gitComune = cartellaGitComune(radice);
  l.tronco = tronco;
  std::error_code ec;
  const auto qui = std::filesystem::current_path(ec);
  l.dati = Vigile::risolto(ec ? "/" : qui.string(), Dove::base());
  l.ramo = ramo;
  l.prenotazioni = std::move(prenotazioni);
  l.sandbox = sandbox;
  for (std::filesystem::directory_iterator it(l.dati, ec), fine; !ec && it != fine; it.increment(ec))
    l.nelDati.push_back(it->path().filename().string());
  l.esiste = [](const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  };
  return l;
}

Aggiornato aggiornaRecinto(const Recinto& recinto) {
  const std::string percorso = recinto.worktree + "/" + fileImpostazioni;
  const auto testo = Sistema::leggiFile(percorso);
  if (!testo) return Aggiornato::senzaDrumo;
  const auto letto = JsonTesto::analizza(*testo);
  if (!letto || !letto->is_object() || !conDrumo(*letto)) return Aggiornato::senzaDrumo;
  const Fusione f = unisciRecinto(testo, recinto);
  if (!f.json) return Aggiornato::guasto;
  if (*f.json == *letto) return Aggiornato::uguale;
  // As when it was written: a file the project commits is the team's.
  if (!Git::run(recinto.worktree, {"ls-files", "--", fileImpostazioni}, 5).out.empty()) return Aggiornato::guasto;
  return Sistema::scriviAtomico(percorso, JsonTesto::bello(*f.json)) ? Aggiornato::scritto : Aggiornato::guasto;
}

std::optional<bool> sandboxDi(const std::string& worktree) {
  const auto testo = Sistema::leggiFile(worktree + "/" + fileImpostazioni);
  if (!testo) return std::nullopt;
  const auto letto = JsonTesto::analizza(*testo);
  if (!letto || !letto->is_object() || !conDrumo(*letto)) return std::nullopt;
  return inSandbox(*letto);
}

}  // namespace ImpostazioniAgente
