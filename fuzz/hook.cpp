// The hook adapter, from the agent's input to the printed answer with a
// fixed registry: the event it reads agrees with the input table read from
// a parsed tree, and every answer is one line of JSON.
#include "cli/hook.h"
#include "cli/vigile.h"
#include "comune.h"
#include "core/json.h"
#include "tests/supporto/riferimento.h"

#include <string_view>

namespace {

const Json* membro(const Json& o, const char* chiave, bool (Json::*tipo)() const noexcept) {
  auto it = o.find(chiave);
  return it != o.end() && ((*it).*tipo)() ? &*it : nullptr;
}

// The input table, read from the library's tree of the input with its lone
// surrogates written as U+FFFD.
std::optional<Ingresso> atteso(std::string_view testo) {
  auto albero = Riferimento::analizza(Riferimento::senzaSurrogatiSoli(testo));
  if (!albero || !albero->is_object()) return std::nullopt;
  const Json& o = *albero;
  const Json* evento = membro(o, "hook_event_name", &Json::is_string);
  const Json* cwd = membro(o, "cwd", &Json::is_string);
  if (!evento || !cwd) return std::nullopt;
  Ingresso i;
  i.evento.evento = evento->get<std::string>();
  i.evento.cwd = cwd->get<std::string>();
  if (auto* s = membro(o, "tool_name", &Json::is_string)) i.evento.strumento = s->get<std::string>();
  if (auto* dentro = membro(o, "tool_input", &Json::is_object)) {
    if (auto* f = membro(*dentro, "file_path", &Json::is_string))
      i.evento.file = f->get<std::string>();
    else if (auto* q = membro(*dentro, "notebook_path", &Json::is_string))
      i.evento.file = q->get<std::string>();
    if (auto* c = membro(*dentro, "command", &Json::is_string)) i.evento.comando = c->get<std::string>();
  }
  if (auto* b = membro(o, "stop_hook_active", &Json::is_boolean)) i.evento.stopAttivo = b->get<bool>();
  auto* sessione = membro(o, "session_id", &Json::is_string);
  i.sessione = sessione ? sessione->get<std::string>() : i.evento.cwd;
  return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  static const std::optional<Registro> registro = Fuzz::registro();
  const std::string_view testo(reinterpret_cast<const char*>(dati), n);
  const std::optional<Ingresso> ingresso = leggiIngresso(testo);
  VERIFICA(ingresso == atteso(testo));
  if (!ingresso) return 0;

  EventoHook evento = ingresso->evento;
  Fuzz::testeDelloStop(evento, n);
  const Risposta risposta = Vigile::decidi(evento, registro, Fuzz::ora, Fuzz::drumo);
  const std::optional<Json> oggetto = rispostaHook(risposta, evento.evento);
  VERIFICA(oggetto.has_value() == (risposta.tipo != Risposta::Tipo::niente));
  if (oggetto) {
    const std::string riga = JsonTesto::compatto(*oggetto);
    VERIFICA(riga.find('\n') == std::string::npos);
    VERIFICA(JsonTesto::analizza(riga).has_value());
  }
  return 0;
}
