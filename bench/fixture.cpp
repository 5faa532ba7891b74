#include "bench/fixture.h"

#include "core/json.h"
#include "core/sistema/tempo.h"

namespace Banco {

std::string progetto(const std::string& base, int p) { return base + "/progetto-" + std::to_string(p); }

std::string agente(const std::string& base, int p, int s) {
  return progetto(base, p) + "-agenti/agente-" + std::to_string(s);
}

std::string file(int s, int j) {
  return "src/modulo-" + std::to_string(j % 17) + "/sessione-" + std::to_string(s) + "-file-" + std::to_string(j) +
         ".cpp";
}

Registro registro(const std::string& base, Misura misura, double ora) {
  Registro r;
  r.aggiornato = ora;
  for (int p = 0; p < misura.progetti; ++p) {
    ProgettoRegistro voce;
    voce.nome = "progetto-" + std::to_string(p);
    voce.tronco = "main";
    voce.guardia = true;
    for (int s = 0; s < misura.sessioni; ++s) {
      Sessione sessione;
      sessione.id = "sessione-" + std::to_string(p) + "-" + std::to_string(s);
      sessione.ramo = "agente-" + std::to_string(s);
      sessione.cartella = agente(base, p, s);
      sessione.radice = sessione.cartella;
      sessione.stato = s % 3 == 2 ? StatoSessione::fermo : StatoSessione::lavora;
      sessione.eta = 30 * s;
      for (int j = 0; j < misura.file; ++j) sessione.file.push_back(file(s, j));
      for (int j = 0; j < 3 && j < misura.file; ++j) sessione.sporchi.push_back("note/appunti-" + std::to_string(j) + ".md");
      sessione.testa = "0123456789abcdef0123456789abcdef0123456" + std::to_string(s % 10);
      voce.sessioni.push_back(std::move(sessione));
    }
    if (misura.sessioni >= 2) {
      voce.sovrapposizioni.push_back({"note/appunti-0.md", {"agente-0", "agente-1"}});
      voce.previsti.push_back({{"agente-0", "agente-1"}, {"note/appunti-0.md"}});
      voce.cicatrici.push_back({"note/appunti-0.md", 2, ora - 3600, {"agente-0", "agente-1"}});
      voce.coda.push_back("agente-1");
      voce.prenotazioni.push_back({"agente-1", {"docs/", "src/modulo-3/riservato.cpp"}, ora - 60});
    }
    voce.riservati = {"npm test", "make"};
    voce.budget = 50;
    voce.spesaOggi = 12.5;
    r.progetti.emplace(progetto(base, p), std::move(voce));
  }
  return r;
}

std::string eventoEdit(const std::string& base, Misura misura) {
  const std::string cwd = agente(base, 0, 0);
  Json e = {{"hook_event_name", "PreToolUse"},
            {"session_id", "sessione-banco"},
            {"cwd", cwd},
            {"tool_name", "Edit"},
            {"tool_input",
             {{"file_path", cwd + "/" + file(misura.sessioni - 1, misura.file - 1)},
              {"old_string", "int a = 1;"},
              {"new_string", "int a = 2;"}}}};
  return JsonTesto::compatto(e);
}

std::string eventoBash(const std::string& base) {
  Json e = {{"hook_event_name", "PreToolUse"},
            {"session_id", "sessione-banco"},
            {"cwd", agente(base, 0, 0)},
            {"tool_name", "Bash"},
            {"tool_input", {{"command", "git add src/a.cpp && git commit -m \"sistema il calcolo\" && npm test -- --watch"}}}};
  return JsonTesto::compatto(e);
}

std::string eventoAvviso(const std::string& base) {
  Json e = {{"hook_event_name", "Notification"},
            {"session_id", "sessione-banco"},
            {"cwd", agente(base, 0, 0)},
            {"message", "Claude needs your permission to use Bash"},
            {"notification_type", "permission_prompt"}};
  return JsonTesto::compatto(e);
}

std::string attesaAltrui(const std::string& base) {
  Json a = {{"sessione-altrui",
             {{"cwd", agente(base, 0, 1)}, {"radice", agente(base, 0, 1)}, {"perche", "turno"}, {"messaggio", ""},
              {"quando", Sistema::adesso()}}}};
  return JsonTesto::bello(a);
}

std::string chiamataFile(const std::string& base, Misura misura, long id) {
  (void)base;
  Json c = {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", "drumo_file"}, {"arguments", {{"percorso", file(misura.sessioni - 1, misura.file - 1)}}}}}};
  return JsonTesto::compatto(c);
}

}  // namespace Banco
