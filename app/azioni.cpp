#include "app/azioni.h"

#include "app/agenti.h"
#include "app/applicazione.h"
#include "app/consegna.h"
#include "app/diario.h"
#include "app/impostazioni_agente.h"
#include "app/stato.h"
#include "app/progetto.h"
#include "cli/prenotazioni.h"
#include "core/impostazioni.h"
#include "core/json.h"
#include "core/pronti.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace Azioni {
namespace {

// The rules file holds one value per line, between double quotes.
bool inUnaRiga(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string dollari(double d) {
  char testo[64];
  std::snprintf(testo, sizeof testo, "$%.2f", d);
  return testo;
}

// Every act goes into the project's journal with its outcome.
Esito nelDiario(const std::string& progetto, const std::string& tipo, Json campi, Esito esito) {
  if (!progetto.empty()) Diario::azione(progetto, tipo, std::move(campi), esito.first, esito.second);
  return esito;
}

}  // namespace

namespace {

Esito guardiaFatto(const std::string& cartella, bool accesa) {
  const std::string radice = radiceDi(cartella);
  if (radice.empty()) return {1, nonUnProgetto(cartella)};
  if (const Dove::Cambio c = Impostazioni::cambia(radice, [&](ImpostazioniProgetto& s) { s.guardia = accesa; }); !c)
    return {1, c.messaggio()};
  if (!accesa) return {0, "Drumo: la guardia è spenta su " + radice + "."};
  std::string testo = "Drumo: la guardia è accesa su " + radice + ".\n";
  // The switch is made: the journal says so before the agents' settings are
  // written, which wall the data folder's files as they find them, the
  // journal's folder included.
  Diario::azione(radice, "guardia", {{"acceso", true}}, 0, testo);
  for (const auto& riga : Agenti::configura(radice)) testo += riga + "\n";
  // What an agent started anywhere else needs: the hooks, in the exec form
  // that starts drumo with no shell in between, and the MCP server.
  const std::string drumo = programmaDrumo();
  const Json ganci = {{"hooks", ImpostazioniAgente::impostazioni(drumo)["hooks"]}};
  const Json server = {{"mcpServers", {{ImpostazioniAgente::server, ImpostazioniAgente::serverMcp(drumo)}}}};
  return {0, testo + "Nelle impostazioni dell'utente, per gli agenti avviati fuori dai worktree di DrumoApp agente:\n" +
                 JsonTesto::bello(ganci) + "e il server MCP:\n" + JsonTesto::bello(server) +
                 "Gli agenti che non accettano \"args\" vogliono il comando in una riga: \"" + drumo +
                 "\" hook, e per il server MCP \"" + drumo + "\" mcp."};
}

Esito sandboxFatto(const std::string& progetto, bool accesa) {
  if (const Dove::Cambio c = Impostazioni::cambia(progetto, [&](ImpostazioniProgetto& s) { s.sandbox = accesa; }); !c)
    return {1, c.messaggio()};
  std::string testo;
  for (const auto& riga : Agenti::configura(progetto)) testo += riga + "\n";
  return {0, testo + ImpostazioniAgente::rigaSandbox(accesa, ImpostazioniAgente::sandboxDisponibile())};
}

Esito ritiraFatto(const std::string& progetto, const std::string& ramo) {
  if (const Dove::Cambio c = Pronti::annulla(progetto, ramo); !c) return {1, c.messaggio()};
  return {0, "Drumo: " + ramo + " non è più in coda."};
}

Esito liberaFatto(const std::string& progetto, const std::string& ramo) {
  if (const Dove::Cambio c = Prenotazioni::libera(progetto, ramo); !c) return {1, c.messaggio()};
  return {0, "Drumo: i file di " + ramo + " sono liberi."};
}

Esito riprovaFatto(const std::string& progetto, const std::string& ramo) {
  bool c = false;
  if (const Dove::Cambio cambio = StatoApp::cambia(progetto, [&](StatoProgetto& s) { c = s.falliti.erase(ramo) > 0; });
      !cambio)
    return {1, cambio.messaggio()};
  if (!c) return {1, "Drumo: " + ramo + " non è da sistemare: non c'è niente da riprovare."};
  return {0, "Drumo: riprovo a unire " + ramo + " nella raccolta al prossimo giro."};
}

Esito regoleFatto(const std::string& progetto, const Regole& r) {
  if (!inUnaRiga(r.verifica)) return {1, "Drumo: il comando di verifica va scritto in una riga sola."};
  for (const auto* elenco : {&r.riservati, &r.protetti})
    for (const auto& voce : *elenco)
      if (voce.empty() || !inUnaRiga(voce))
        return {1, "Drumo: i comandi riservati e i rami protetti vanno scritti uno per riga, senza righe vuote."};
  if (!std::isfinite(r.budget) || r.budget < 0)
    return {1, "Drumo: il budget è una cifra in dollari, 0 per nessun tetto."};

  const auto conRegole = [&](ImpostazioniProgetto& s) {
    s.verifica = r.verifica;
    s.riservati = r.riservati;
    s.protetti = r.protetti;
    s.budget = r.budget;
  };
  // The rules file holds the rules alone: the other settings do not matter to it.
  ImpostazioniProgetto impostazioni;
  const std::string file = progetto + "/" + RegoleFile::nome;
  // What the form does not show (distruttivi, parallelo) stays as the file has it.
  if (auto testo = Sistema::leggiFile(file)) impostazioni = Impostazioni::unisci(impostazioni, RegoleFile::leggi(*testo));
  conRegole(impostazioni);
  if (!Sistema::scriviAtomico(file, RegoleFile::scrivi(impostazioni)))
    return {1, "Drumo: non riesco a scrivere " + file + " (" + Dove::motivo(errno) + ")."};
  if (const Dove::Cambio c = Impostazioni::cambia(progetto, conRegole); !c) return {1, c.messaggio()};
  return {0, "Drumo: le regole sono in " + file + ". Fanne il commit sul tronco, perché valgano per tutti."};
}

Esito spesaFatto(const std::string& progetto, double d) {
  if (!std::isfinite(d) || d < 0) return {1, "Drumo: la spesa è una cifra in dollari, da 0 in su."};
  if (const Dove::Cambio c = Spese::aggiungi(progetto, d, Sistema::adesso()); !c) return {1, c.messaggio()};
  return {0, "Drumo: oggi gli agenti hanno speso " + dollari(Spese::oggi(progetto, Sistema::adesso())) + "."};
}

}  // namespace

Esito guardia(const std::string& cartella, bool accesa) {
  Esito e = guardiaFatto(cartella, accesa);
  // Switched on, it is in the journal already.
  if (!(accesa && e.first == 0)) nelDiario(radiceDi(cartella), "guardia", {{"acceso", accesa}}, e);
  return e;
}
Esito sandbox(const std::string& progetto, bool accesa) {
  return nelDiario(progetto, "sandbox", {{"acceso", accesa}}, sandboxFatto(progetto, accesa));
}
Esito ritira(const std::string& progetto, const std::string& ramo) {
  return nelDiario(progetto, "ritiro", {{"ramo", ramo}}, ritiraFatto(progetto, ramo));
}
Esito libera(const std::string& progetto, const std::string& ramo) {
  return nelDiario(progetto, "liberati", {{"ramo", ramo}}, liberaFatto(progetto, ramo));
}
Esito riprova(const std::string& progetto, const std::string& ramo) {
  return nelDiario(progetto, "riprova", {{"ramo", ramo}}, riprovaFatto(progetto, ramo));
}
Esito regole(const std::string& progetto, const Regole& r) {
  return nelDiario(progetto, "regole",
                   {{"verifica", r.verifica}, {"riservati", r.riservati}, {"protetti", r.protetti}, {"budget", r.budget}},
                   regoleFatto(progetto, r));
}
Esito spesa(const std::string& progetto, double d) {
  return nelDiario(progetto, "spesa", {{"dollari", std::isfinite(d) ? d : 0.0}}, spesaFatto(progetto, d));
}

}  // namespace Azioni
