#include "app/terminale.h"

#include "core/dove.h"
#include "core/sistema/file.h"
#include "core/sistema/processo.h"
#include "core/sistema/testo.h"

#include <unistd.h>

#include <cstdlib>

namespace Terminale {
namespace {

Sistema::Risultato conTmux(std::vector<std::string> argomenti, bool errori = true) {
  const std::string programma = tmux();
  if (programma.empty()) return {};
  Sistema::Comando c;
  c.argomenti = {programma, "-S", socket()};
  c.argomenti.insert(c.argomenti.end(), argomenti.begin(), argomenti.end());
  c.erroriInUscita = errori;
  c.ingressoNullo = true;
  c.limite = 10;
  return Sistema::esegui(c);
}

// "=name" asks tmux for that session exactly, never one whose name merely
// begins so.
std::string bersaglio(const std::string& radice, const std::string& agente) {
  return "=" + nomeSessione(radice, agente);
}

const std::string senzaTmux = "Drumo: tmux non c'è: installalo (apt-get install tmux) per avviare gli agenti da Drumo.";

}  // namespace

std::string socket() { return Dove::base() + "/tmux.sock"; }

std::string tmux() {
  const char* percorsi = std::getenv("PATH");
  const std::string tutti = percorsi && *percorsi ? percorsi : "/usr/bin:/bin";
  for (const auto& cartella : Sistema::pezzi(tutti, ':')) {
    if (cartella.empty() || cartella[0] != '/') continue;
    const std::string p = cartella + "/tmux";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string nomeSessione(const std::string& radice, const std::string& agente) {
  const size_t barra = radice.find_last_of('/');
  std::string nome = (barra == std::string::npos ? radice : radice.substr(barra + 1)) + "-" + agente;
  for (auto& c : nome)
    if (c == '.' || c == ':' || static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
  return nome;
}

std::vector<std::string> programmaAgente(const Json& config) {
  const std::vector<std::string> predefinito = {"claude"};
  auto a = config.find("agente");
  if (a == config.end()) return predefinito;
  if (a->is_string()) return a->get<std::string>().empty() ? predefinito : std::vector<std::string>{a->get<std::string>()};
  if (!a->is_array() || a->empty()) return predefinito;
  std::vector<std::string> r;
  for (const auto& v : *a) {
    if (!v.is_string()) return predefinito;
    r.push_back(v.get<std::string>());
  }
  return r[0].empty() ? predefinito : r;
}

Esito avvia(const std::string& radice, const std::string& agente, const std::string& cartella) {
  if (tmux().empty()) return {false, senzaTmux};
  const std::string nome = nomeSessione(radice, agente);
  if (attiva(radice, agente))
    return {true, "Drumo: l'agente " + agente + " è già avviato: DrumoApp attacca " + agente + " per vederlo."};
  Sistema::creaCartelle(Dove::base());
  const auto programma = programmaAgente(Dove::leggiJSON(Dove::config()));
  // A wide window, so the panel's lines are not cut where a terminal would not
  // cut them; the program given word by word runs with no shell in between.
  std::vector<std::string> a = {"new-session", "-d", "-s", nome, "-c", cartella, "-x", "160", "-y", "48", "--"};
  a.insert(a.end(), programma.begin(), programma.end());
  auto r = conTmux(a);
  if (r.stato != 0)
    return {false, "Drumo: tmux non ha avviato l'agente " + agente + ": " +
                       std::string(Sistema::senzaSpazi(r.uscita.empty() ? "nessuna risposta" : r.uscita))};
  return {true, "Drumo: l'agente " + agente + " è avviato (" + programma[0] + " nella sessione tmux " + nome +
                    "): DrumoApp attacca " + agente + " per parlargli."};
}

bool attiva(const std::string& radice, const std::string& agente) {
  if (tmux().empty()) return false;
  return conTmux({"has-session", "-t", bersaglio(radice, agente)}, false).stato == 0;
}

std::optional<std::vector<std::string>> schermo(const std::string& radice, const std::string& agente, int righe) {
  auto r = conTmux({"capture-pane", "-p", "-J", "-t", bersaglio(radice, agente) + ":", "-S", "-" + std::to_string(righe)},
                   false);
  if (r.stato != 0) return std::nullopt;
  auto linee = Sistema::pezzi(Sistema::riparaUtf8(r.uscita), '\n');
  while (!linee.empty() && Sistema::senzaSpazi(linee.back()).empty()) linee.pop_back();
  if (linee.size() > size_t(righe)) linee.erase(linee.begin(), linee.end() - righe);
  return linee;
}

Esito scrivi(const std::string& radice, const std::string& agente, const std::string& testo) {
  if (tmux().empty()) return {false, senzaTmux};
  const std::string b = bersaglio(radice, agente) + ":";
  if (!attiva(radice, agente))
    return {false, "Drumo: l'agente " + agente + " non è avviato: avvialo, poi scrivigli."};
  // -l: the text as it is, never read as the names of keys.
  if (conTmux({"send-keys", "-t", b, "-l", "--", testo}).stato != 0 || conTmux({"send-keys", "-t", b, "Enter"}).stato != 0)
    return {false, "Drumo: tmux non ha passato il testo all'agente " + agente + "."};
  return {true, "Drumo: scritto all'agente " + agente + "."};
}

void chiudi(const std::string& radice, const std::string& agente) {
  if (tmux().empty()) return;
  conTmux({"kill-session", "-t", bersaglio(radice, agente)}, false);
}

std::vector<std::string> comandoAttacca(const std::string& radice, const std::string& agente) {
  return {tmux(), "-S", socket(), "attach-session", "-t", bersaglio(radice, agente)};
}

}  // namespace Terminale
