#include "cli/mcp.h"

#include "cli/mcp_rapporti.h"
#include "cli/prenotazioni.h"
#include "cli/pronto.h"
#include "core/dove.h"
#include "core/lettore_json.h"
#include "core/registro_ricordato.h"
#include "core/sistema/tempo.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string_view>

namespace MCP {

namespace {

// A client that asks for a version we do not speak gets the newest one we do:
// echoing its own back would claim a protocol we never implemented, and the
// client then drops the connection.
std::string versioneDaDare(const std::string& chiesta) {
  static constexpr std::string_view conosciute[] = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
  for (std::string_view v : conosciute)
    if (chiesta == v) return chiesta;
  return std::string(conosciute[std::size(conosciute) - 1]);
}

Json strumento(const std::string& nome, const std::string& descrizione, Json schema) {
  Json s = Json::object();
  s["name"] = nome;
  s["description"] = descrizione;
  s["inputSchema"] = std::move(schema);
  return s;
}

Json senzaArgomenti() { return Json{{"type", "object"}, {"properties", Json::object()}}; }

Json unArgomento(const std::string& nome, Json proprieta) {
  Json schema = {{"type", "object"}, {"properties", Json::object()}, {"required", Json::array({nome})}};
  schema["properties"][nome] = std::move(proprieta);
  return schema;
}

Json costruisciStrumenti() {
  Json lista = Json::array();
  lista.push_back(strumento("drumo_stato",
                            "Chi sta lavorando su questo progetto, su quale ramo e su quali file; quali rami oggi "
                            "non si unirebbero; chi è in coda. Da chiamare prima di iniziare un lavoro.",
                            senzaArgomenti()));
  lista.push_back(strumento(
      "drumo_file",
      "Dice se un file è già toccato da un altro ramo o agente. Da chiamare prima di modificare un file condiviso.",
      unArgomento("percorso",
                  {{"type", "string"}, {"description", "Percorso del file, relativo al progetto o assoluto"}})));
  lista.push_back(strumento("drumo_pronto",
                            "Dichiara finito il ramo corrente: Drumo lo mette in coda e lo unisce quando tocca a "
                            "lui. Solo con tutto salvato in commit.",
                            unArgomento("nota", {{"type", "string"}, {"description", "Cosa hai fatto, in una riga"}})));
  lista.push_back(strumento("drumo_prenota",
                            "Prenota i file su cui stai per lavorare: gli altri agenti non potranno scriverli. Una "
                            "voce che finisce con / vale per tutta la cartella. Da chiamare all'inizio di un lavoro.",
                            unArgomento("file", {{"type", "array"},
                                                 {"items", {{"type", "string"}}},
                                                 {"description", "Percorsi relativi al progetto"}})));
  lista.push_back(strumento("drumo_libera", "Libera i file prenotati dal ramo corrente.", senzaArgomenti()));
  lista.push_back(strumento("drumo_annulla", "Toglie il ramo corrente dalla coda di unione.", senzaArgomenti()));
  return lista;
}

const Json& vuoto() {
  static const Json oggetto = Json::object();
  return oggetto;
}

/// The member `chiave` of an object when it has the wanted type, else nothing.
const Json* membro(const Json& oggetto, const char* chiave, Json::value_t tipo) {
  auto trovato = oggetto.find(chiave);
  if (trovato == oggetto.end() || trovato->type() != tipo) return nullptr;
  return &*trovato;
}

std::string testo(const Json& oggetto, const char* chiave) {
  const Json* v = membro(oggetto, chiave, Json::value_t::string);
  return v ? v->get<std::string>() : "";
}

// The id is moved, never copied: copying a nested value recurses, and a
// client may send an id nested deeper than the stack allows.
std::string risultato(Json id, Json valore) {
  Json risposta = Json::object();
  risposta["jsonrpc"] = "2.0";
  risposta["id"] = std::move(id);
  risposta["result"] = std::move(valore);
  return json(risposta);
}

std::string errore(Json id, int codice, const std::string& messaggio) {
  Json risposta = Json::object();
  risposta["jsonrpc"] = "2.0";
  risposta["id"] = std::move(id);
  risposta["error"] = {{"code", codice}, {"message", messaggio}};
  return json(risposta);
}

Json esitoStrumento(const std::string& testo, bool fallito) {
  return {{"content", Json::array({{{"type", "text"}, {"text", testo}}})}, {"isError", fallito}};
}

Json esitoStrumento(const std::pair<int32_t, std::string>& esito) {
  return esitoStrumento(esito.second, esito.first != 0);
}

/// The line as a JSON object, or nothing when it is not JSON or not an object.
/// It is checked through first without building anything, and turned away
/// at the first value that is not an object: a 50 MB line of "[" costs no
/// memory, and a broken line no tree.
/// A lone surrogate escape reads as U+FFFD.
std::optional<Json> oggetto(std::string_view riga) {
  constexpr auto surrogati = LettoreJson::Surrogati::sostituiti;
  LettoreJson controllo(riga, surrogati);
  if (controllo.prossimo() != LettoreJson::Tipo::oggetto || !controllo.salta() || !controllo.finito())
    return std::nullopt;
  return JsonTesto::analizza(riga, surrogati);
}

const std::string nonDisponibile = "Non disponibile.";

/// The tool's result, or nothing for an unknown tool.
std::optional<Json> chiama(const Json& params, const std::string& cwd, const std::optional<Registro>& registro,
                           double ora, const Pronto& pronto, const Prenota& prenota, const Stato& rapporto) {
  const std::string nome = testo(params, "name");
  const Json* a = membro(params, "arguments", Json::value_t::object);
  const Json& argomenti = a ? *a : vuoto();

  if (nome == "drumo_stato") return esitoStrumento(rapporto ? rapporto(cwd, registro, ora) : stato(cwd, registro, ora), false);
  if (nome == "drumo_file") return esitoStrumento(file(testo(argomenti, "percorso"), cwd, registro, ora), false);
  if (nome == "drumo_pronto" || nome == "drumo_annulla") {
    if (!pronto) return esitoStrumento(nonDisponibile, true);
    return nome == "drumo_pronto" ? esitoStrumento(pronto(testo(argomenti, "nota"), false))
                                  : esitoStrumento(pronto("", true));
  }
  if (nome == "drumo_prenota") {
    if (!prenota) return esitoStrumento(nonDisponibile, true);
    std::vector<std::string> lista;
    if (const Json* f = membro(argomenti, "file", Json::value_t::array)) {
      for (const auto& voce : *f) {
        if (!voce.is_string()) {
          lista.clear();
          break;
        }
        lista.push_back(voce.get<std::string>());
      }
    }
    return esitoStrumento(prenota(lista));
  }
  if (nome == "drumo_libera") {
    if (!prenota) return esitoStrumento(nonDisponibile, true);
    return esitoStrumento(prenota(std::nullopt));
  }
  return std::nullopt;
}

}  // namespace

const Json& strumenti() {
  static const Json lista = costruisciStrumenti();
  return lista;
}

std::optional<std::string> rispondi(std::string_view riga, const std::string& cwd,
                                    const std::optional<Registro>& registro, double ora, const Pronto& pronto,
                                    const Prenota& prenota, const Stato& rapporto) {
  std::optional<Json> richiesta = oggetto(riga);
  if (!richiesta) return errore(nullptr, -32700, "Messaggio non valido");

  auto trovato = richiesta->find("id");
  if (trovato == richiesta->end() || trovato->is_null()) return std::nullopt;
  Json id = std::move(*trovato);

  const Json* p = membro(*richiesta, "params", Json::value_t::object);
  const Json& params = p ? *p : vuoto();
  const std::string metodo = testo(*richiesta, "method");

  if (metodo == "initialize") {
    const Json* versioneChiesta = membro(params, "protocolVersion", Json::value_t::string);
    Json esito = Json::object();
    esito["protocolVersion"] = versioneChiesta ? versioneDaDare(versioneChiesta->get_ref<const std::string&>())
                                               : std::string("2024-11-05");
    esito["capabilities"] = {{"tools", Json::object()}};
    esito["serverInfo"] = {{"name", "drumo"}, {"version", versione}};
    esito["instructions"] =
        "Drumo coordina più agenti sullo stesso progetto Git. Prima di modificare un file condiviso chiedi "
        "drumo_file. Non unire e non fare push: a lavoro finito e salvato chiama drumo_pronto.";
    return risultato(std::move(id), std::move(esito));
  }
  if (metodo == "ping") return risultato(std::move(id), Json::object());
  if (metodo == "tools/list") return risultato(std::move(id), {{"tools", strumenti()}});
  if (metodo == "tools/call") {
    auto esito = chiama(params, cwd, registro, ora, pronto, prenota, rapporto);
    if (!esito) return errore(std::move(id), -32602, "Strumento sconosciuto");
    return risultato(std::move(id), std::move(*esito));
  }
  return errore(std::move(id), -32601, "Metodo sconosciuto");
}

std::string json(const Json& risposta) {
  if (!risposta.is_object()) return "{}";
  try {
    std::string uscita;
    if (!JsonTesto::scrivi(risposta, uscita)) return "{}";
    return uscita;
  } catch (...) {
    return "{}";
  }
}

}  // namespace MCP

namespace {

/// The buffer that getline grows as it reads.
struct Lettore {
  char* dati = nullptr;
  size_t capacita = 0;
  Lettore() = default;
  Lettore(const Lettore&) = delete;
  Lettore& operator=(const Lettore&) = delete;
  ~Lettore() { std::free(dati); }
  /// The next line without its terminator ("\n" or "\r\n"), or nothing at
  /// the end of the input. No length limit.
  std::optional<std::string_view> prossima() {
    // A single huge line must not keep its buffer for the rest of the session.
    if (capacita > (size_t(1) << 20)) {
      std::free(dati);
      dati = nullptr;
      capacita = 0;
    }
    const ssize_t letti = ::getline(&dati, &capacita, stdin);
    if (letti < 0) return std::nullopt;
    std::string_view riga(dati, size_t(letti));
    if (!riga.empty() && riga.back() == '\n') riga.remove_suffix(1);
    if (!riga.empty() && riga.back() == '\r') riga.remove_suffix(1);
    return riga;
  }
};

}  // namespace

int mcp() {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();

  Lettore lettore;
  // Each line is answered from the registry as the file stands now; it is
  // decoded again only when it is another file, or changed.
  RegistroRicordato ricordato;
  MCP::StatoRicordato statoRicordato;
  while (auto riga = lettore.prossima()) {
    if (riga->find_first_not_of(" \t") == std::string_view::npos) continue;

    std::optional<std::string> risposta;
    try {
      const std::optional<Registro>& registro = ricordato.leggi(Dove::registro());
      const MCP::Stato rapporto = [&](const std::string& c, const std::optional<Registro>& r, double ora) {
        return statoRicordato.stato(c, r, ora, ricordato.versione());
      };
      risposta = MCP::rispondi(*riga, cwd, registro, Sistema::adesso(), prontoTesto, prenotaTesto, rapporto);
    } catch (...) {
      // Only running out of memory on a huge line lands here: that line goes
      // unanswered, the next one is read all the same.
    }
    if (risposta) {
      std::fwrite(risposta->data(), 1, risposta->size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  }
  return 0;
}
