#include "core/impostazioni.h"

#include "core/dove.h"
#include "core/sistema/file.h"
#include "core/sistema/testo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace {

std::string_view senzaBlanchi(std::string_view s) {
  auto inizio = s.find_first_not_of(" \t");
  if (inizio == std::string_view::npos) return {};
  auto fine = s.find_last_not_of(" \t");
  return s.substr(inizio, fine - inizio + 1);
}

// Every quoted string of a value, either quote opening one; no escapes, and a
// string left open at the end is dropped.
std::vector<std::string> stringhe(std::string_view valore) {
  std::vector<std::string> trovate;
  std::optional<char> apertura;
  std::string corrente;
  for (char c : valore) {
    if (!apertura) {
      if (c == '"' || c == '\'') {
        apertura = c;
        corrente.clear();
      }
    } else if (c == *apertura) {
      trovate.push_back(corrente);
      apertura.reset();
    } else {
      corrente += c;
    }
  }
  return trovate;
}

std::optional<double> numero(std::string_view valore) {
  // What comes before the first "#" that is not empty, as in "budget = 7.5 # al giorno".
  std::string_view pezzo;
  for (size_t i = 0; i <= valore.size();) {
    auto cancelletto = valore.find('#', i);
    auto fine = cancelletto == std::string_view::npos ? valore.size() : cancelletto;
    if (fine > i) {
      pezzo = valore.substr(i, fine - i);
      break;
    }
    i = fine + 1;
  }
  pezzo = senzaBlanchi(pezzo);
  if (pezzo.starts_with('+')) pezzo.remove_prefix(1);
  if (pezzo.empty()) return std::nullopt;
  double n = 0;
  auto [fine, errore] = std::from_chars(pezzo.data(), pezzo.data() + pezzo.size(), n);
  if (errore != std::errc() || fine != pezzo.data() + pezzo.size()) return std::nullopt;
  // nan and inf read as numbers, but no amount is either: one such budget
  // would make the registry unwritable, and every guard fall silent.
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

std::string senzaVirgolette(std::string s) {
  std::replace(s.begin(), s.end(), '"', '\'');
  return s;
}

std::string elenco(const std::vector<std::string>& voci) {
  std::string testo = "[";
  for (size_t i = 0; i < voci.size(); ++i) {
    if (i) testo += ", ";
    testo += "\"" + senzaVirgolette(voci[i]) + "\"";
  }
  return testo + "]";
}

// The shortest digits that read back as the same double; a whole number
// keeps a ".0" so the file shows it is an amount.
std::string cifre(double n) {
  char buf[64];
  auto [fine, errore] = std::to_chars(buf, buf + sizeof buf, n);
  std::string testo(buf, errore == std::errc() ? fine : buf);
  if (testo.find_first_not_of("-0123456789") == std::string::npos) testo += ".0";
  return testo;
}

bool booleano(const Json& voce, const char* chiave) {
  auto it = voce.find(chiave);
  return it != voce.end() && it->is_boolean() && it->get<bool>();
}

std::string testo(const Json& voce, const char* chiave) {
  auto it = voce.find(chiave);
  return it != voce.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only a list made wholly of strings counts; anything else is no list.
std::vector<std::string> lista(const Json& voce, const char* chiave) {
  auto it = voce.find(chiave);
  if (it == voce.end() || !it->is_array()) return {};
  std::vector<std::string> voci;
  for (const auto& elemento : *it) {
    if (!elemento.is_string()) return {};
    voci.push_back(elemento.get<std::string>());
  }
  return voci;
}

double numeroJson(const Json& voce, const char* chiave) {
  auto it = voce.find(chiave);
  return it != voce.end() && it->is_number() && std::isfinite(it->get<double>()) ? it->get<double>() : 0;
}

const Json& progettiDi(const Json& configurazione) {
  static const Json nessuno = Json::object();
  auto it = configurazione.find("progetti");
  return it != configurazione.end() && it->is_object() ? *it : nessuno;
}

}  // namespace

namespace RegoleFile {

Regole leggi(std::string_view testo, std::vector<std::string>* scartate) {
  Regole regole;
  // The later line of a key wins, so it also decides whether the key was lost.
  auto conta = [&](std::string_view chiave, bool letta) {
    if (!scartate) return;
    auto it = std::find(scartate->begin(), scartate->end(), chiave);
    if (letta && it != scartate->end()) scartate->erase(it);
    if (!letta && it == scartate->end()) scartate->emplace_back(chiave);
  };
  // Lines end at a line feed, a carriage return or both, so a file saved with
  // either convention reads the same.
  size_t i = 0;
  while (i < testo.size()) {
    auto fine = testo.find_first_of("\r\n", i);
    if (fine == std::string_view::npos) fine = testo.size();
    std::string_view riga = testo.substr(i, fine - i);
    i = fine + 1;

    auto uguale = riga.find('=');
    if (uguale == std::string_view::npos) continue;
    if (senzaBlanchi(riga).starts_with('#')) continue;
    auto chiave = senzaBlanchi(riga.substr(0, uguale));
    auto valore = senzaBlanchi(riga.substr(uguale + 1));

    if (chiave == "verifica") {
      auto s = stringhe(valore);
      regole.verifica = s.empty() ? std::nullopt : std::optional(s.front());
      conta(chiave, regole.verifica.has_value());
    } else if (chiave == "riservati") {
      regole.riservati = stringhe(valore);
    } else if (chiave == "protetti") {
      regole.protetti = stringhe(valore);
    } else if (chiave == "budget") {
      regole.budget = numero(valore);
      conta(chiave, regole.budget.has_value());
    } else if (chiave == "distruttivi") {
      const std::string_view parola = senzaBlanchi(valore.substr(0, valore.find('#')));
      regole.distruttivi = parola == "true" ? std::optional(true) : parola == "false" ? std::optional(false) : std::nullopt;
      conta(chiave, regole.distruttivi.has_value());
    } else if (chiave == "parallelo") {
      auto n = numero(valore);
      regole.parallelo = n && *n >= 1 && *n <= 1024 && *n == std::floor(*n) ? std::optional(int(*n)) : std::nullopt;
      conta(chiave, regole.parallelo.has_value());
    }
  }
  return regole;
}

std::string scrivi(const ImpostazioniProgetto& impostazioni) {
  std::string testo = "# Regole di Drumo per questo progetto. Valgono per chiunque lo apra con Drumo.\n\n";
  if (!impostazioni.verifica.empty())
    testo += "verifica = \"" + senzaVirgolette(impostazioni.verifica) + "\"    # si lancia dopo ogni unione\n";
  if (!impostazioni.riservati.empty())
    testo += "riservati = " + elenco(impostazioni.riservati) + "    # comandi da lanciare uno alla volta\n";
  if (!impostazioni.protetti.empty())
    testo += "protetti = " + elenco(impostazioni.protetti) + "    # rami che non si potano\n";
  if (impostazioni.budget > 0) testo += "budget = " + cifre(impostazioni.budget) + "    # dollari al giorno\n";
  if (impostazioni.distruttivi)
    testo += "distruttivi = true    # gli agenti possono buttare il proprio lavoro non salvato\n";
  if (impostazioni.parallelo > 1)
    testo += "parallelo = " + std::to_string(impostazioni.parallelo) + "    # rami verificati insieme\n";
  return testo;
}

}  // namespace RegoleFile

namespace Impostazioni {

ImpostazioniProgetto daConfig(const Json& configurazione, const std::string& progetto) {
  ImpostazioniProgetto impostazioni;
  const Json& progetti = progettiDi(configurazione);
  auto voce = progetti.find(progetto);
  if (voce == progetti.end() || !voce->is_object()) return impostazioni;
  impostazioni.guardia = booleano(*voce, "guardia");
  impostazioni.verifica = testo(*voce, "verifica");
  impostazioni.protetti = lista(*voce, "protetti");
  impostazioni.riservati = lista(*voce, "riservati");
  impostazioni.guardiaGit = booleano(*voce, "guardiaGit");
  impostazioni.budget = numeroJson(*voce, "budget");
  impostazioni.squadra = booleano(*voce, "squadra");
  if (auto s = voce->find("sandbox"); s != voce->end() && s->is_boolean()) impostazioni.sandbox = s->get<bool>();
  return impostazioni;
}

ImpostazioniProgetto unisci(ImpostazioniProgetto configurate, const Regole& regole) {
  if (regole.verifica) configurate.verifica = *regole.verifica;
  if (regole.riservati) configurate.riservati = *regole.riservati;
  if (regole.protetti) {
    // Branches protected by either side stay protected.
    std::set<std::string> tutti(configurate.protetti.begin(), configurate.protetti.end());
    tutti.insert(regole.protetti->begin(), regole.protetti->end());
    configurate.protetti.assign(tutti.begin(), tutti.end());
  }
  if (regole.budget) configurate.budget = *regole.budget;
  if (regole.distruttivi) configurate.distruttivi = *regole.distruttivi;
  if (regole.parallelo) configurate.parallelo = *regole.parallelo;
  return configurate;
}

ImpostazioniProgetto leggi(const std::string& progetto, std::vector<std::string>* scartate) {
  ImpostazioniProgetto configurate = daConfig(Dove::leggiJSON(Dove::config()), progetto);
  auto testo = Sistema::leggiFile(progetto + "/" + RegoleFile::nome);
  // A rules file that is not UTF-8 text cannot be read as one: the user's
  // own settings stand alone rather than rules guessed from damaged bytes.
  if (!testo || !Sistema::utf8BenFormato(*testo)) return configurate;
  return unisci(std::move(configurate), RegoleFile::leggi(*testo, scartate));
}

ImpostazioniProgetto configurate(const std::string& progetto) {
  return daConfig(Dove::leggiJSON(Dove::config()), progetto);
}

std::vector<std::string> conGuardia() {
  std::vector<std::string> progetti;
  const Json configurazione = Dove::leggiJSON(Dove::config());
  for (const auto& [chiave, voce] : progettiDi(configurazione).items())
    if (voce.is_object() && booleano(voce, "guardia")) progetti.push_back(chiave);
  std::sort(progetti.begin(), progetti.end());
  return progetti;
}

Dove::Cambio cambia(const std::string& progetto, const std::function<void(ImpostazioniProgetto&)>& cambiaVoce) {
  return Dove::cambiaJSON(Dove::config(), [&](Json& configurazione) {
    ImpostazioniProgetto impostazioni = daConfig(configurazione, progetto);
    cambiaVoce(impostazioni);
    Json progetti = progettiDi(configurazione);
    Json voce = codifica(impostazioni);
    if (auto it = progetti.find(progetto); it != progetti.end() && *it == voce) return false;
    progetti[progetto] = std::move(voce);
    configurazione["progetti"] = std::move(progetti);
    return true;
  });
}

Dove::Cambio scrivi(const std::string& progetto, const ImpostazioniProgetto& impostazioni) {
  return cambia(progetto, [&](ImpostazioniProgetto& voce) { voce = impostazioni; });
}

}  // namespace Impostazioni

Json codifica(const ImpostazioniProgetto& impostazioni) {
  Json o{
      {"guardia", impostazioni.guardia},   {"verifica", impostazioni.verifica},
      {"protetti", impostazioni.protetti}, {"riservati", impostazioni.riservati},
      {"guardiaGit", impostazioni.guardiaGit}, {"budget", impostazioni.budget},
      {"squadra", impostazioni.squadra},
  };
  if (impostazioni.sandbox) o["sandbox"] = *impostazioni.sandbox;
  return o;
}

std::optional<ImpostazioniProgetto> decodificaImpostazioni(const Json& documento) {
  if (!documento.is_object()) return std::nullopt;
  auto campo = [&](const char* chiave) -> const Json* {
    auto it = documento.find(chiave);
    return it == documento.end() ? nullptr : &*it;
  };
  auto elenco = [](const Json* v) -> std::optional<std::vector<std::string>> {
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> voci;
    for (const auto& e : *v) {
      if (!e.is_string()) return std::nullopt;
      voci.push_back(e.get<std::string>());
    }
    return voci;
  };
  const Json *guardia = campo("guardia"), *verifica = campo("verifica"), *guardiaGit = campo("guardiaGit"),
             *budget = campo("budget"), *squadra = campo("squadra");
  auto protetti = elenco(campo("protetti"));
  auto riservati = elenco(campo("riservati"));
  if (!guardia || !guardia->is_boolean() || !verifica || !verifica->is_string() || !protetti || !riservati ||
      !guardiaGit || !guardiaGit->is_boolean() || !budget || !budget->is_number() || !std::isfinite(budget->get<double>()) || !squadra ||
      !squadra->is_boolean())
    return std::nullopt;
  ImpostazioniProgetto impostazioni;
  impostazioni.guardia = guardia->get<bool>();
  impostazioni.verifica = verifica->get<std::string>();
  impostazioni.protetti = std::move(*protetti);
  impostazioni.riservati = std::move(*riservati);
  impostazioni.guardiaGit = guardiaGit->get<bool>();
  impostazioni.budget = budget->get<double>();
  impostazioni.squadra = squadra->get<bool>();
  if (const Json* sandbox = campo("sandbox")) {
    if (!sandbox->is_boolean()) return std::nullopt;
    impostazioni.sandbox = sandbox->get<bool>();
  }
  return impostazioni;
}
