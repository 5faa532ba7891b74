#include "app/dimostra.h"

#include "app/applicazione.h"
#include "app/diario.h"
#include "app/pannello.h"
#include "app/progetto.h"
#include "core/nomi.h"
#include "core/dove.h"
#include "core/impostazioni.h"
#include "core/registro.h"
#include "core/sistema/file.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/processo.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

struct Dimostrazione {
  std::ostream& out;
  std::string cartella;   // the throwaway folder
  std::string casa;       // its own data folder
  std::string progetto;   // the project's main worktree
  std::string drumo;
  int passo = 0;

  std::string helpers() const { return Sistema::cartellaDi(drumo); }

  void titolo(const std::string& testo) { out << "\n" << ++passo << ". " << testo << "\n"; }

  // Runs a shell line in a folder of the project, with the demo's data folder.
  Sistema::Risultato esegui(const std::string& riga, const std::string& dove,
                            std::map<std::string, std::string> env = {}) {
    Sistema::Comando c;
    c.argomenti = {"/bin/sh", "-c", riga};
    c.cartella = dove;
    env["DRUMO_HOME"] = casa;
    c.ambiente = env;
    c.ingressoNullo = true;
    c.limite = 60;
    return Sistema::esegui(c);
  }

  void mostra(const std::string& chi, const std::string& testo) {
    std::string t = testo;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    if (t.empty()) t = "(niente: l'agente prosegue)";
    std::istringstream righe(t);
    std::string riga;
    bool prima = true;
    while (std::getline(righe, riga)) {
      out << (prima ? "   " + chi + ": " : std::string(chi.size() + 5, ' ')) << riga << "\n";
      prima = false;
    }
  }

  std::string git(const std::string& argomenti, const std::string& dove) {
    auto r = esegui("git " + argomenti, dove, {{Nomi::variabileIo, "1"}});
    return r.uscita;
  }

  // What the agent's hook mechanism sends before a tool runs.
  std::string evento(const std::string& dove, const std::string& strumento, const Json& ingresso) {
    Json e = {{"hook_event_name", "PreToolUse"}, {"cwd", dove}, {"session_id", "demo-" + dove},
              {"tool_name", strumento}, {"tool_input", ingresso}};
    const std::string file = cartella + "/evento.json";
    Sistema::scriviAtomico(file, JsonTesto::compatto(e));
    return decisioneInParole(esegui("\"" + drumo + "\" hook < \"" + file + "\"", dove).uscita);
  }

  // One pass of DrumoApp; what it said.
  std::string aggiorna() {
    std::ostringstream detto;
    OpzioniApplicazione opzioni;
    opzioni.unioniInDisparte = false;
    opzioni.desktop = false;
    Applicazione app(opzioni, detto, detto);
    app.passo();
    return detto.str();
  }
};

std::string citato(const std::string& s) { return "'" + s + "'"; }

}  // namespace

namespace {

// A text to the agent as a person reads it: without the "Drumo: " it opens
// with, one sentence a line.
std::string frasi(std::string testo) {
  const std::string segno = "Drumo: ";
  if (testo.rfind(segno, 0) == 0) testo.erase(0, segno.size());
  std::string r;
  for (size_t i = 0; i < testo.size(); ++i) {
    r += testo[i];
    // A sentence ends at a full stop followed by a space and a capital.
    if (testo[i] == '.' && i + 2 < testo.size() && testo[i + 1] == ' ' && testo[i + 2] >= 'A' && testo[i + 2] <= 'Z') {
      r += '\n';
      ++i;
    }
  }
  return r;
}

}  // namespace

std::string decisioneInParole(const std::string& uscitaHook) {
  std::string t = uscitaHook;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  if (t.empty()) return "permesso";
  const auto json = JsonTesto::analizza(t);
  if (!json || !json->is_object()) return t;
  auto testoIn = [](const Json& o, const char* chiave) {
    const auto v = o.find(chiave);
    return v != o.end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  if (testoIn(*json, "decision") == "block") return "fermato: " + frasi(testoIn(*json, "reason"));
  const auto specifico = json->find("hookSpecificOutput");
  if (specifico == json->end() || !specifico->is_object()) return t;
  const std::string decisione = testoIn(*specifico, "permissionDecision");
  const std::string motivo = testoIn(*specifico, "permissionDecisionReason");
  const std::string avviso = testoIn(*specifico, "additionalContext");
  if (decisione == "deny") return "negato: " + frasi(motivo);
  if (decisione == "ask") return "chiede a chi usa Drumo: " + frasi(motivo);
  if (!avviso.empty()) return "permesso, con un avviso: " + frasi(avviso);
  return "permesso";
}

std::string raccontoDelPush(const std::string& uscita, int stato) {
  std::string r;
  std::istringstream righe(uscita);
  for (std::string riga; std::getline(righe, riga);) {
    if (riga.empty() || (stato != 0 && riga.rfind("error: failed to push some refs", 0) == 0)) continue;
    r += riga + "\n";
  }
  if (stato != 0) r += "git ha rifiutato il push\n";
  return r;
}

int dimostra(std::ostream& out) {
  char modello[] = "/tmp/drumo-dimostra-XXXXXX";
  if (!mkdtemp(modello)) {
    out << "DrumoApp: non riesco a creare una cartella di prova." << std::endl;
    return 1;
  }
  Dimostrazione d{out, std::filesystem::canonical(modello).string(), "", "", programmaDrumo()};
  d.casa = d.cartella + "/drumo-home";
  d.progetto = d.cartella + "/negozio";
  Dove::impostaBase(d.casa);
  setenv("DRUMO_HOME", d.casa.c_str(), 1);
  // Git needs an identity for the demo's commits; the person's own, when set, stays.
  for (auto [k, v] : {std::pair{"GIT_AUTHOR_NAME", "Drumo"}, {"GIT_AUTHOR_EMAIL", "drumo@localhost"},
                      {"GIT_COMMITTER_NAME", "Drumo"}, {"GIT_COMMITTER_EMAIL", "drumo@localhost"}})
    setenv(k, v, 0);

  out << "Drumo, dimostrazione in " << d.cartella << " (dati in " << d.casa << ")\n";

  d.titolo("Un progetto con due agenti, ognuno nel suo worktree");
  std::filesystem::create_directories(d.progetto + "/Docs");
  std::filesystem::create_directories(d.progetto + "/src");
  Sistema::scriviAtomico(d.progetto + "/Docs/guida.md", "# Guida\n");
  Sistema::scriviAtomico(d.progetto + "/src/cassa.c", "int totale(void) { return 0; }\n");
  d.git("init -q -b main", d.progetto);
  d.git("add -A", d.progetto);
  d.git("commit -q -m inizio", d.progetto);
  d.git("init -q --bare ../remoto.git", d.progetto);
  d.git("remote add origin ../remoto.git", d.progetto);
  // Each agent comes from DrumoApp agente, as a person would make it: its
  // branch, its worktree beside the project and its settings; the last line
  // of the answer is the worktree.
  auto agente = [&](const std::string& nome) {
    auto r = d.esegui(citato(Piattaforma::eseguibile()) + " agente " + nome, d.progetto);
    std::string righe = r.uscita;
    while (!righe.empty() && righe.back() == '\n') righe.pop_back();
    d.mostra("DrumoApp agente " + nome, righe);
    return righe.substr(righe.rfind('\n') + 1);
  };
  const std::string uno = agente("agente-1"), due = agente("agente-2");
  ImpostazioniProgetto impostazioni;
  impostazioni.guardia = true;
  impostazioni.guardiaGit = true;
  if (const Dove::Cambio c = Impostazioni::scrivi(d.progetto, impostazioni); !c) out << c.messaggio() << "\n";
  Sistema::scriviAtomico(d.progetto + "/drumo.toml",
                         "verifica = \"test -s src/cassa.c\"\nriservati = [\"make\"]\n");
  d.git("add drumo.toml", d.progetto);
  d.git("commit -q -m regole", d.progetto);
  out << "   " << d.progetto << ": tronco main, agente-1 e agente-2 nei loro worktree; guardia accesa,\n"
      << "   verifica \"test -s src/cassa.c\", comando riservato \"make\".\n";

  d.titolo("agente-2 cambia src/cassa.c e fa commit; DrumoApp aggiorna il registro");
  Sistema::scriviAtomico(due + "/src/cassa.c", "int totale(void) { return 42; }\n");
  d.git("commit -q -am 'totale vero'", due);
  d.aggiorna();
  out << "   registro.json scritto: " << (leggiRegistro() ? "sì" : "no") << "\n";

  d.titolo("agente-1 sta per modificare lo stesso file");
  d.mostra("drumo hook", d.evento(uno, "Edit", {{"file_path", uno + "/src/cassa.c"}}));

  d.titolo("agente-2 prenota la cartella Docs/, poi agente-1 prova a scriverci");
  d.mostra("drumo prenota", d.esegui("\"" + d.drumo + "\" prenota Docs/", due).uscita);
  d.aggiorna();
  d.mostra("drumo hook", d.evento(uno, "Write", {{"file_path", uno + "/Docs/guida.md"}}));

  d.titolo("agente-1 prova a lanciare un comando riservato e a fare push");
  d.mostra("drumo hook", d.evento(uno, "Bash", {{"command", "make"}}));
  d.mostra("drumo hook", d.evento(uno, "Bash", {{"command", "git push origin agente-1"}}));
  auto push = d.esegui("git push -q origin agente-1 2>&1", uno);
  d.mostra("git push (dalla shell)", raccontoDelPush(push.uscita, push.stato));

  d.titolo("agente-2 ha finito e si dichiara pronto");
  d.mostra("drumo pronto", d.esegui("\"" + d.drumo + "\" pronto 'totale della cassa'", due).uscita);

  d.titolo("DrumoApp unisce agente-2 in drumo/raccolta e lancia la verifica");
  const int passoUnione = d.passo;
  // DrumoApp prints each notification as one line, title and body; shown
  // apart, as the desktop shows them, they read without the title's words
  // run into the body's.
  std::string detto = d.aggiorna();
  std::vector<std::string> notifiche;
  for (const auto& e : Diario::leggi(d.progetto)) {
    if (e.value("tipo", "") != "avviso") continue;
    const std::string titolo = e.value("titolo", ""), testo = e.value("testo", "");
    if (const size_t dove = detto.find(titolo + ": " + testo + "\n"); dove != std::string::npos) {
      detto.erase(dove, titolo.size() + 2 + testo.size() + 1);
      notifiche.push_back(titolo + "\n" + testo);
    }
  }
  d.mostra("DrumoApp", detto);
  for (const auto& n : notifiche) d.mostra("notifica", n);

  // A panel of the demo's own, on a port the system picks, asked over HTTP
  // as DrumoApp apri asks: on a terminal it answers until the person is done
  // looking, elsewhere it closes with the demo and its token stays out of
  // the output, as DrumoApp corri keeps it out of a log.
  d.titolo("Il pannello (DrumoApp corri lo serve, DrumoApp apri lo apre nel browser)");
  std::string errore;
  auto pannello = Pannello::avvia(0, errore);
  const bool terminale = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);
  if (pannello && pannelloVivo()) {
    const std::string& indirizzo = pannello->indirizzo();
    if (terminale)
      d.mostra("pannello", indirizzo + "\nrisponde finché non premi Invio, alla fine della dimostrazione");
    else
      d.mostra("pannello",
               "ha risposto su " + indirizzo.substr(0, indirizzo.find('?')) + "\nsi chiude con la dimostrazione");
  } else {
    pannello.reset();
    d.mostra("pannello", errore.empty() ? std::string("non risponde") : errore);
  }
  out << "   Il tuo: DrumoApp corri lo serve su http://127.0.0.1:" << portaPannello
      << "/ (l'indirizzo intero, con il segreto, è in ~/.drumo/pannello.url)\n"
      << "   e DrumoApp apri lo apre nel browser.\n";

  d.titolo("Il widget");
  const std::string immagine = d.cartella + "/widget.png";
  auto widget = d.esegui("\"" + d.helpers() + "/DrumoWidget\" --registro \"" + Dove::registro() +
                             "\" --famiglia medium --png \"" + immagine + "\" --una-volta",
                         d.cartella);
  if (widget.stato == 0)
    out << "   " << immagine << "\n";
  else
    d.mostra("DrumoWidget", widget.uscita);

  // The journal as DrumoApp diario prints it, less the notifications, which
  // the merge above has just shown.
  d.titolo("Il diario di DrumoApp (DrumoApp diario)");
  std::string diario;
  size_t avvisi = 0;
  for (const auto& e : Diario::leggi(d.progetto)) {
    if (e.value("tipo", "") == "avviso")
      ++avvisi;
    else
      diario += Diario::testo(e) + "\n";
  }
  d.mostra("DrumoApp diario", diario);
  if (avvisi) out << "   (e " << (avvisi == 1 ? "l'avviso" : "gli avvisi") << " del passo " << passoUnione << ")\n";

  out << "\nFatto: agente-2 è unito e verificato in drumo/raccolta; DrumoApp consegna porterebbe il tronco main "
         "sulla raccolta.\nLa cartella di prova resta in "
      << d.cartella << " per guardarla; si può cancellare.\n";
  if (pannello && terminale) {
    out << "Il pannello resta aperto finché non premi Invio." << std::flush;
    std::string riga;
    std::getline(std::cin, riga);
  }
  return 0;
}
