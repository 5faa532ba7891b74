#include "app/diario.h"

#include "core/dove.h"
#include "core/impronta.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"
#include "core/sistema/testo.h"

#include <cerrno>
#include <cstdio>

namespace Diario {
namespace {

std::string testoDi(const Json& e, const char* chiave) {
  auto it = e.find(chiave);
  return it != e.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string elenco(const Json& e, const char* chiave) {
  std::string r;
  if (auto it = e.find(chiave); it != e.end() && it->is_array())
    for (const auto& v : *it)
      if (v.is_string()) r += (r.empty() ? "" : ", ") + v.get<std::string>();
  return r;
}

std::string breve(const std::string& commit) { return commit.substr(0, 7); }

std::string momento(double quando) { return Sistema::scriviMomento(quando, "%Y-%m-%d %H:%M:%S", Sistema::Fuso::locale); }

}  // namespace

std::string file(const std::string& progetto) {
  return Dove::base() + "/diari/" + improntaEsadecimale(progetto) + ".jsonl";
}

Json evento(double quando, const std::string& tipo, const Json& campi) {
  Json e = campi.is_object() ? campi : Json::object();
  e["quando"] = quando;
  e["tipo"] = tipo;
  return e;
}

Dove::Cambio scrivi(const std::string& progetto, double quando, const std::string& tipo, const Json& campi) {
  return scrivi(progetto, quando, {{tipo, campi}});
}

Dove::Cambio scrivi(const std::string& progetto, double quando, const std::vector<std::pair<std::string, Json>>& eventi) {
  const std::string percorso = file(progetto);
  std::string righe;
  for (const auto& [tipo, campi] : eventi) {
    try {
      righe += JsonTesto::compatto(evento(quando, tipo, campi)) + "\n";
    } catch (const std::exception&) {
      // a number JSON cannot write, or text that is not UTF-8
    }
  }
  if (righe.empty()) return {Dove::Cambio::Esito::fatto, percorso, 0};
  Sistema::creaCartelle(Sistema::cartellaDi(percorso));
  Sistema::Blocco blocco(percorso + ".lock");
  if (!blocco.preso()) return {Dove::Cambio::Esito::nonScritto, percorso + ".lock", blocco.errore()};
  Sistema::Lettura letto = Sistema::leggiSeCe(percorso);
  if (letto.esito == Sistema::Lettura::Esito::illeggibile)
    return {Dove::Cambio::Esito::illeggibile, percorso, letto.errore};
  std::string testo = std::move(letto.testo);
  if (!testo.empty() && testo.size() + righe.size() > limite) {
    // The full file becomes the previous one, replacing the one before.
    if (std::rename(percorso.c_str(), (percorso + ".1").c_str()) == 0) testo.clear();
  }
  // A line cut short by a crash never runs into the next event.
  if (!testo.empty() && testo.back() != '\n') testo += '\n';
  if (!Sistema::scriviAtomico(percorso, testo + righe)) return {Dove::Cambio::Esito::nonScritto, percorso, errno};
  return {Dove::Cambio::Esito::fatto, percorso, 0};
}

std::vector<Json> eventiDa(std::string_view testo) {
  std::vector<Json> eventi;
  for (const std::string& riga : Sistema::pezzi(testo, '\n')) {
    auto letto = JsonTesto::analizza(riga);
    if (!letto || !letto->is_object()) continue;
    Json e = std::move(*letto);
    auto q = e.find("quando");
    auto t = e.find("tipo");
    if (q == e.end() || !q->is_number() || t == e.end() || !t->is_string()) continue;
    eventi.push_back(std::move(e));
  }
  return eventi;
}

std::vector<Json> leggi(const std::string& progetto, size_t quanti) {
  const std::string percorso = file(progetto);
  std::vector<Json> eventi;
  {
    // Under the lock, so that a rotation between the two reads loses nothing.
    Sistema::Blocco blocco(percorso + ".lock");
    eventi = eventiDa(Sistema::leggiFile(percorso + ".1").value_or(""));
    auto nuovi = eventiDa(Sistema::leggiFile(percorso).value_or(""));
    eventi.insert(eventi.end(), std::make_move_iterator(nuovi.begin()), std::make_move_iterator(nuovi.end()));
  }
  if (quanti && eventi.size() > quanti) eventi.erase(eventi.begin(), eventi.end() - long(quanti));
  return eventi;
}

std::vector<std::string> ultimeRighe(std::string_view testo, size_t quante) {
  std::vector<std::string> righe;
  size_t inizio = 0;
  while (inizio <= testo.size()) {
    size_t fine = testo.find('\n', inizio);
    if (fine == std::string_view::npos) fine = testo.size();
    righe.emplace_back(testo.substr(inizio, fine - inizio));
    inizio = fine + 1;
  }
  while (!righe.empty() && righe.back().empty()) righe.pop_back();
  if (righe.size() > quante) righe.erase(righe.begin(), righe.end() - long(quante));
  return righe;
}

void azione(const std::string& progetto, const std::string& tipo, Json campi, int32_t stato, std::string_view testo) {
  std::string_view prima = testo.substr(0, testo.find('\n'));
  if (prima.starts_with("Drumo: ")) prima.remove_prefix(7);
  campi["stato"] = stato;
  campi["testo"] = std::string(prima);
  scrivi(progetto, Sistema::adesso(), tipo, campi);
}

namespace {

// A person's act as the journal says it: what was done, or what was tried
// and why it was refused.
std::optional<std::string> testoAzione(const Json& e, const std::string& tipo) {
  const std::string ramo = testoDi(e, "ramo");
  const bool acceso = e.contains("acceso") && e["acceso"].is_boolean() && e["acceso"].get<bool>();
  char d[64];
  std::snprintf(d, sizeof d, "$%.2f", e.contains("dollari") && e["dollari"].is_number() ? e["dollari"].get<double>() : 0.0);
  std::string fatto, tentato;
  if (tipo == "guardia") {
    fatto = acceso ? "guardia accesa" : "guardia spenta";
    tentato = acceso ? "accendere la guardia" : "spegnere la guardia";
  } else if (tipo == "guardiaGit") {
    fatto = acceso ? "guardia git accesa" : "guardia git spenta";
    tentato = acceso ? "accendere la guardia git" : "spegnere la guardia git";
  } else if (tipo == "sandbox") {
    fatto = acceso ? "sandbox degli agenti accesa" : "sandbox degli agenti spenta";
    tentato = acceso ? "accendere la sandbox degli agenti" : "spegnere la sandbox degli agenti";
  } else if (tipo == "ritiro") {
    fatto = ramo + " tolto dalla coda";
    tentato = "togliere " + ramo + " dalla coda";
  } else if (tipo == "liberati") {
    fatto = "file di " + ramo + " liberati";
    tentato = "liberare i file di " + ramo;
  } else if (tipo == "riprova") {
    fatto = "si riprova a unire " + ramo;
    tentato = "riprovare " + ramo;
  } else if (tipo == "regole") {
    fatto = "regole salvate";
    tentato = "salvare le regole";
  } else if (tipo == "spesa") {
    fatto = "spesa di " + std::string(d) + " registrata";
    tentato = "registrare una spesa di " + std::string(d);
  } else if (tipo == "agente") {
    fatto = "agente " + testoDi(e, "nome") + " creato";
    tentato = "creare l'agente " + testoDi(e, "nome");
  } else if (tipo == "congedo") {
    fatto = "agente " + ramo + " congedato";
    tentato = "congedare l'agente " + ramo;
  } else if (tipo == "consegnaRifiutata") {
    return "consegna rifiutata: " + testoDi(e, "testo");
  } else {
    return std::nullopt;
  }
  const bool riuscita = !(e.contains("stato") && e["stato"].is_number() && e["stato"].get<double>() != 0);
  return riuscita ? fatto : tentato + ", rifiutato: " + testoDi(e, "testo");
}

}  // namespace

std::string testo(const Json& e) {
  const std::string tipo = testoDi(e, "tipo");
  const std::string ramo = testoDi(e, "ramo");
  std::string cosa;
  if (tipo == "dichiarazione") {
    const std::string nota = testoDi(e, "nota");
    cosa = ramo + " si dichiara pronto" + (testoDi(e, "testa").empty() ? "" : " (" + breve(testoDi(e, "testa")) + ")") +
           (nota.empty() ? "" : ": " + nota);
  } else if (tipo == "unione") {
    cosa = ramo + " entra nella raccolta" + (testoDi(e, "testa").empty() ? "" : " (" + breve(testoDi(e, "testa")) + ")");
  } else if (tipo == "scontro") {
    cosa = ramo + " si scontra con " + testoDi(e, "con") + " su: " + elenco(e, "file");
  } else if (tipo == "verifica") {
    char durata[32];
    std::snprintf(durata, sizeof durata, "%.1f", e.value("durata", 0.0));
    cosa = "verifica dopo " + ramo + ": " + testoDi(e, "comando") + ", " + testoDi(e, "esito") + " in " + durata + " s";
    if (testoDi(e, "esito") == "fallita")
      for (const auto& r : ultimeRighe(testoDi(e, "uscita"), 20)) cosa += "\n    " + r;
  } else if (tipo == "tronco") {
    cosa = testoDi(e, "tronco") + " entra nella raccolta" +
           (testoDi(e, "testa").empty() ? "" : " (" + breve(testoDi(e, "testa")) + ")");
  } else if (tipo == "consegna") {
    const std::string rami = elenco(e, "rami");
    cosa = testoDi(e, "tronco") + " riceve la raccolta" + (rami.empty() ? "" : " con " + rami);
  } else if (tipo == "candidato") {
    // "avviato", "ricostruito", "riuscito", "fallito", "fermato"
    const auto n = e.find("numero");
    const std::string numero = n != e.end() && n->is_number_integer() ? " " + std::to_string(n->get<int64_t>()) : "";
    const std::string perche = testoDi(e, "perche");
    cosa = "candidato" + numero + " (" + elenco(e, "rami") + "): " + testoDi(e, "fase") +
           (perche.empty() ? "" : ", " + perche);
  } else if (tipo == "avviso") {
    cosa = "avviso: " + testoDi(e, "titolo") + ": " + testoDi(e, "testo");
    if (auto r = e.find("ripetuto"); r != e.end() && r->is_boolean() && r->get<bool>()) cosa += " (già detto, taciuto)";
  } else if (auto a = testoAzione(e, tipo)) {
    cosa = *a;
  } else {
    Json resto = e;
    resto.erase("quando");
    resto.erase("tipo");
    cosa = tipo + " " + JsonTesto::compatto(resto);
  }
  return momento(e.value("quando", 0.0)) + "  " + cosa;
}

}  // namespace Diario
