#include "cli/hook.h"

#include "cli/entrata.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/impronta.h"
#include "core/lettore_json.h"
#include "core/registro.h"
#include "core/sistema/tempo.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

// A string member: its value when it is a string, else absent. A later
// member of the same key replaces an earlier one, as in a parsed object.
void testo(LettoreJson& l, std::optional<std::string>& campo) {
  if (l.prossimo() != LettoreJson::Tipo::stringa) {
    campo.reset();
    l.salta();
    return;
  }
  if (!l.stringa(campo.emplace())) campo.reset();
}

// The members of the agent's input that the guard reads, straight from the
// text: nothing else of it is kept, however large or deep it is.
struct Membri {
  std::optional<std::string> evento, cwd, strumento, sessione, origine, file, notebook, comando;
  std::optional<bool> stopAttivo;

  bool leggi(LettoreJson& l) {
    using Tipo = LettoreJson::Tipo;
    if (l.prossimo() != Tipo::oggetto) return false;
    l.apriOggetto();
    std::string chiave;
    while (l.chiave(chiave)) {
      if (chiave == "hook_event_name") {
        testo(l, evento);
      } else if (chiave == "cwd") {
        testo(l, cwd);
      } else if (chiave == "tool_name") {
        testo(l, strumento);
      } else if (chiave == "session_id") {
        testo(l, sessione);
      } else if (chiave == "source") {
        testo(l, origine);
      } else if (chiave == "stop_hook_active") {
        stopAttivo.reset();
        bool b = false;
        if (l.prossimo() != Tipo::booleano)
          l.salta();
        else if (l.booleano(b))
          stopAttivo = b;
      } else if (chiave == "tool_input") {
        file.reset();
        notebook.reset();
        comando.reset();
        if (l.prossimo() != Tipo::oggetto) {
          l.salta();
          continue;
        }
        l.apriOggetto();
        while (l.chiave(chiave)) {
          if (chiave == "file_path")
            testo(l, file);
          else if (chiave == "notebook_path")
            testo(l, notebook);
          else if (chiave == "command")
            testo(l, comando);
          else
            l.salta();
        }
      } else {
        l.salta();
      }
    }
    return l.finito();
  }
};

// Check and set under one lock: of two simultaneous hooks of one session,
// only one finds the key missing.
bool primaVolta(const std::string& chiave, double ora) {
  bool prima = false;
  Dove::aggiornaJSON(Dove::promemoria(), ora, [&](Json& promemoria) {
    if (promemoria.contains(chiave)) return;
    promemoria[chiave] = ora;
    prima = true;
  });
  return prima;
}

// Drumo's data folder as an absolute path, as the guard compares paths. An
// empty DRUMO_HOME puts the files at the root.
std::string cartellaDati() {
  const std::string& base = Dove::base();
  if (base.empty() || base[0] == '/') return Vigile::risolto("/", base);
  std::error_code ec;
  const auto qui = std::filesystem::current_path(ec);
  return Vigile::risolto(ec ? "/" : qui.string(), base);
}

// A path as it lands: the deepest folder of it that exists resolved through
// its links, the rest by name.
std::string reale(const std::string& percorso) {
  std::error_code ec;
  const auto r = std::filesystem::weakly_canonical(percorso, ec);
  return ec ? percorso : r.string();
}

void rispondi(Ingresso& ingresso, const std::optional<Registro>& registro, const std::string& drumo) {
  EventoHook& e = ingresso.evento;
  const std::string& sessione = ingresso.sessione;
  const bool inizio = e.evento == "SessionStart";
  const bool fine = e.evento == "Stop";
  const double ora = Sistema::adesso();
  if (inizio || fine) {
    // The head of the agent's worktree, read from its files: the hook runs
    // before every tool call and starts no process.
    auto luogo = Vigile::progetto(e.cwd, *registro);
    const std::string testa = Git::testaSenzaGit(luogo && luogo->sessione ? luogo->sessione->radice : e.cwd);
    if (inizio && !testa.empty()) {
      // A session that starts again after compacting, resuming or clearing is
      // the same session: the head of its first start stays, or its earlier
      // commits would vanish from the stop's view. Only a fresh start replaces it.
      const bool daCapo = !ingresso.origine || *ingresso.origine == "startup";
      Dove::aggiornaJSON(Dove::promemoria(), ora, [&](Json& promemoria) {
        Json& voce = promemoria["testa:" + sessione];
        const bool ricordata = voce.is_object() && voce.contains("testa") && voce["testa"].is_string();
        if (daCapo || !ricordata) voce = Json{{"testa", testa}, {"quando", ora}};
        else voce["quando"] = ora;
      });
    }
    if (fine) {
      const Json promemoria = Dove::leggiJSON(Dove::promemoria());
      auto voce = promemoria.find("testa:" + sessione);
      if (voce != promemoria.end() && voce->is_object()) {
        auto t = voce->find("testa");
        if (t != voce->end() && t->is_string()) e.testaAllInizio = t->get<std::string>();
      }
      e.testaOra = testa;
    }
  }

  const std::string dati = cartellaDati();
  const char* casa = std::getenv("HOME");
  const Risposta risposta = Vigile::decidi(e, registro, ora, drumo, Vigile::Dintorni{dati, casa ? casa : "", reale});
  if (risposta.tipo == Risposta::Tipo::niente) return;
  // The context that tells an agent its branch does not merge is repeated on
  // every tool call while the branch stays broken; each distinct text is shown
  // once per session.
  if (risposta.argomento == Risposta::Argomento::ramoDaSistemare &&
      !primaVolta("sistemare:" + sessione + ":" + std::to_string(impronta(risposta.testo)), ora))
    return;
  // A stop is blocked once per session: the agent that was told may then stop.
  if (risposta.tipo == Risposta::Tipo::blocca && fine && !primaVolta(sessione, ora)) return;
  if (auto oggetto = rispostaHook(risposta, e.evento)) scrivi(*oggetto);
}

// The process ends right after answering: the registry, a hundred thousand
// strings when it is large, is left to the system at exit instead of being
// freed one string at a time. It stays reachable, and a second call in the
// same process replaces (and frees) the first one's.
std::optional<Registro>& registroTenuto() {
  static auto* registro = new std::optional<Registro>;
  return *registro;
}

}  // namespace

std::optional<Ingresso> leggiIngresso(std::string_view testo) {
  LettoreJson l(testo, LettoreJson::Surrogati::sostituiti);
  Membri lettore;
  if (!lettore.leggi(l)) return std::nullopt;
  if (!lettore.evento || !lettore.cwd) return std::nullopt;
  Ingresso ingresso;
  EventoHook& e = ingresso.evento;
  e.evento = std::move(*lettore.evento);
  e.cwd = std::move(*lettore.cwd);
  e.strumento = lettore.strumento.value_or("");
  // An empty file_path is taken as it is; only a missing one falls back.
  e.file = lettore.file ? std::move(*lettore.file) : lettore.notebook.value_or("");
  e.comando = lettore.comando ? std::move(*lettore.comando) : "";
  e.stopAttivo = lettore.stopAttivo.value_or(false);
  ingresso.sessione = lettore.sessione ? std::move(*lettore.sessione) : e.cwd;
  ingresso.origine = std::move(lettore.origine);
  return ingresso;
}

std::optional<std::string> nomeCercato(const EventoHook& e) {
  if (e.evento == "Stop") return "";
  if (e.evento != "PreToolUse" || !Vigile::strumentiCheScrivono.count(e.strumento)) return std::nullopt;
  const std::string nome = e.file.substr(e.file.rfind('/') + 1);
  if (nome.empty() || nome == "." || nome == "..") return std::nullopt;
  return nome;
}

std::optional<Json> rispostaHook(const Risposta& risposta, const std::string& evento) {
  switch (risposta.tipo) {
    case Risposta::Tipo::niente: return std::nullopt;
    case Risposta::Tipo::contesto:
      return Json{{"hookSpecificOutput", {{"hookEventName", evento}, {"additionalContext", risposta.testo}}}};
    case Risposta::Tipo::blocca:
      if (evento == "Stop") return Json{{"decision", "block"}, {"reason", risposta.testo}};
      return Json{{"hookSpecificOutput",
                   {{"hookEventName", evento},
                    {"permissionDecision", "deny"},
                    {"permissionDecisionReason", risposta.testo}}}};
  }
  return std::nullopt;
}

void hook(const std::string& drumo) {
  // The agent may stop reading before we answer; that must not turn our exit
  // status into a signal.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::string testo = leggiIngressoStandard();
    auto ingresso = leggiIngresso(testo);
    if (!ingresso) return;
    // A registry of a hundred thousand paths then costs no string for each.
    const auto nome = nomeCercato(ingresso->evento);
    const std::optional<Registro>& registro = registroTenuto() =
        nome ? leggiRegistroPer(Dove::registro(), *nome) : leggiRegistro();
    if (!registro) return;
    rispondi(*ingresso, registro, drumo);
  } catch (...) {
    // Whatever went wrong, the agent gets no answer and goes on.
  }
}
