#include "cli/hook.h"

#include "cli/entrata.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/impronta.h"
#include "core/lettore_json.h"
#include "core/pronti.h"
#include "core/registro.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"
#include "core/sistema/testo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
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
  std::optional<std::string> evento, cwd, strumento, sessione, origine, file, notebook, comando, messaggio, tipoAvviso;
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
      } else if (chiave == "message") {
        testo(l, messaggio);
      } else if (chiave == "notification_type") {
        testo(l, tipoAvviso);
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
  // The hook never fails loudly: a reminder it cannot store is not given.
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
// its links, the rest by name. One lstat for each step, walked from the
// root: std::filesystem cost the hook as many instructions on every write as
// the whole decision, and realpath of each shorter path one more pass each.
std::string reale(const std::string& percorso) {
  std::string fatto;                          // resolved so far, without a trailing slash
  std::string resto = percorso;               // still to walk
  int collegamenti = 0;
  size_t i = 0;
  while (i < resto.size()) {
    while (i < resto.size() && resto[i] == '/') ++i;
    const size_t fine = std::min(resto.find('/', i), resto.size());
    const std::string passo = resto.substr(i, fine - i);
    i = fine;
    if (passo.empty() || passo == ".") continue;
    if (passo == "..") {
      fatto.resize(fatto.rfind('/') == std::string::npos ? 0 : fatto.rfind('/'));
      continue;
    }
    const std::string prossimo = fatto + "/" + passo;
    struct stat st;
    if (::lstat(prossimo.c_str(), &st) != 0) {
      // The rest does not exist yet: it lands by name.
      return Vigile::risolto(prossimo, resto.substr(i).empty() ? "." : resto.substr(i + 1));
    }
    if (!S_ISLNK(st.st_mode)) {
      fatto = prossimo;
      continue;
    }
    char bersaglio[PATH_MAX];
    const ssize_t n = ::readlink(prossimo.c_str(), bersaglio, sizeof bersaglio - 1);
    if (n <= 0 || ++collegamenti > 40) return percorso;
    std::string dopo(bersaglio, size_t(n));
    if (dopo[0] == '/') fatto.clear();
    resto = dopo + resto.substr(i);
    i = 0;
  }
  return fatto.empty() ? "/" : fatto;
}

// A session that goes on stops waiting. The file holds only the sessions
// that wait, usually none, so a tool event costs one failed open; the lock
// is taken only when this session is in it.
void riprende(const std::string& sessione) {
  const auto testo = Sistema::leggiFile(Dove::attese());
  if (!testo || testo->size() < 3) return;
  // A key the writer leaves unescaped is found as it is, quoted, without
  // parsing the file: another session's wait costs one search.
  if (sessione.find_first_of("\"\\") == std::string::npos &&
      std::none_of(sessione.begin(), sessione.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
      testo->find("\"" + sessione + "\"") == std::string::npos)
    return;
  auto attese = JsonTesto::analizza(*testo);
  if (attese && attese->is_object() && !attese->contains(sessione)) return;
  Dove::cambiaJSONPasseggero(Dove::attese(), [&](Json& tutte) { return tutte.erase(sessione) > 0; });
}

// The agent waits for the person: said once, at the event that begins it;
// the application shows it until the session goes on.
void aspetta(const Ingresso& ingresso, const AttesaPersona& attesa, const Registro& registro, double ora) {
  auto luogo = Vigile::progetto(ingresso.evento.cwd, registro);
  if (!luogo) return;
  const std::string radice = luogo->sessione ? luogo->sessione->radice : "";
  // A wait lost in a crash of the machine costs nothing; waiting for the
  // disk would cost the agent milliseconds.
  Dove::aggiornaJSONPasseggero(Dove::attese(), ora, [&](Json& attese) {
    attese[ingresso.sessione] = voceAttesa(ingresso, attesa, radice, ora);
  });
}

// The port of the panel that runs, from the address file DrumoApp writes
// ("http://127.0.0.1:PORT/?t=..."); "" when there is none.
std::string portaDelPannello(const std::string& dati) {
  const auto testo = Sistema::leggiFile(dati + "/pannello.url");
  const std::string inizio = "http://127.0.0.1:";
  if (!testo || testo->rfind(inizio, 0) != 0) return "";
  size_t fine = inizio.size();
  while (fine < testo->size() && (*testo)[fine] >= '0' && (*testo)[fine] <= '9') ++fine;
  return testo->substr(inizio.size(), fine - inizio.size());
}

// A patch named on a shell line, read to see which files it changes; a
// file too large to be one is not read.
std::optional<std::string> patch(const std::string& percorso) {
  std::error_code ec;
  const auto dimensione = std::filesystem::file_size(percorso, ec);
  if (ec || dimensione > (16u << 20)) return std::nullopt;
  return Sistema::leggiFile(percorso);
}

void rispondi(Ingresso& ingresso, const std::optional<Registro>& registro, const std::string& drumo) {
  EventoHook& e = ingresso.evento;
  const AttesaPersona attesa = attesaDi(ingresso);
  if (attesa.tipo == AttesaPersona::Tipo::riprende) riprende(ingresso.sessione);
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
      // The ready store, read at a stop only: a branch declared since the
      // application's last pass may stop.
      if (luogo && luogo->sessione) {
        const Json pronti = Dove::leggiJSON(Dove::pronti());
        if (pronti.is_object())
          if (auto voce = pronti.find(luogo->percorso); voce != pronti.end())
            e.testaDichiarata = Pronti::testaDichiarata(*voce, luogo->sessione->ramo);
      }
    }
  }

  const std::string dati = cartellaDati();
  const char* casa = std::getenv("HOME");
  const std::string porta = e.strumento == "Bash" ? portaDelPannello(dati) : "";
  const Risposta risposta =
      Vigile::decidi(e, registro, ora, drumo, Vigile::Dintorni{dati, casa ? casa : "", porta, reale, patch});
  // A stop is blocked once per session: the agent that was told may then stop.
  // A stop the guard refuses sends the agent back to work, so it waits only
  // when its stop goes through.
  const bool stopBloccato = risposta.tipo == Risposta::Tipo::blocca && fine && primaVolta(sessione, ora);
  if (attesa.tipo == AttesaPersona::Tipo::aspetta && !stopBloccato) aspetta(ingresso, attesa, *registro, ora);
  if (risposta.tipo == Risposta::Tipo::niente) return;
  // The context that tells an agent its branch does not merge is repeated on
  // every tool call while the branch stays broken; each distinct text is shown
  // once per session.
  if (risposta.argomento == Risposta::Argomento::ramoDaSistemare &&
      !primaVolta("sistemare:" + sessione + ":" + std::to_string(impronta(risposta.testo)), ora))
    return;
  if (risposta.tipo == Risposta::Tipo::blocca && fine && !stopBloccato) return;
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
  ingresso.messaggio = std::move(lettore.messaggio);
  ingresso.tipoAvviso = std::move(lettore.tipoAvviso);
  return ingresso;
}

std::optional<std::string> nomeCercato(const EventoHook& e) {
  // A Read is refused only the panel's address, and a branch to fix gets its
  // context whatever it reads: no list of files is looked at.
  if (e.evento == "Stop" || e.evento == "Notification" || e.evento == "UserPromptSubmit" ||
      (e.evento == "PreToolUse" && e.strumento == "Read"))
    return "";
  if (e.evento != "PreToolUse" || !Vigile::strumentiCheScrivono.count(e.strumento)) return std::nullopt;
  const std::string nome = e.file.substr(e.file.rfind('/') + 1);
  if (nome.empty() || nome == "." || nome == "..") return std::nullopt;
  return nome;
}

AttesaPersona attesaDi(const Ingresso& ingresso) {
  using Tipo = AttesaPersona::Tipo;
  const std::string& evento = ingresso.evento.evento;
  if (evento == "Stop") return {Tipo::aspetta, "turno"};
  if (evento == "UserPromptSubmit" || evento == "PreToolUse" || evento == "PostToolUse" || evento == "SessionStart")
    return {Tipo::riprende};
  if (evento != "Notification") return {};
  if (ingresso.tipoAvviso) {
    const std::string& t = *ingresso.tipoAvviso;
    if (t == "permission_prompt") return {Tipo::aspetta, "permesso"};
    if (t == "idle_prompt") return {Tipo::aspetta, "inattivo"};
    if (t == "elicitation_dialog") return {Tipo::aspetta, "domanda"};
    // A notice of another kind (a login that worked) asks nothing.
    return {};
  }
  // Agents that do not name the kind say it in the message.
  const std::string m = ingresso.messaggio.value_or("");
  if (m.find("permission") != std::string::npos) return {Tipo::aspetta, "permesso"};
  return {Tipo::aspetta, "inattivo"};
}

Json voceAttesa(const Ingresso& ingresso, const AttesaPersona& attesa, const std::string& radice, double ora) {
  const std::string messaggio(Sistema::inizioUtf8(ingresso.messaggio.value_or(""), 200));
  return {{"cwd", ingresso.evento.cwd},
          {"radice", radice},
          {"perche", attesa.perche},
          {"messaggio", messaggio},
          {"quando", ora}};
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
