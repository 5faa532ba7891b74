#include "app/candidati.h"

#include "app/diario.h"
#include "app/stato.h"
#include "app/verifica.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/impronta.h"
#include "core/nomi.h"
#include "core/pronti.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"
#include "core/sistema/testo.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>

namespace Candidati {
namespace {

// The lines of output a person is shown of a verification.
constexpr size_t righeMostrate = 20;
// The ended verifications kept in the file.
constexpr size_t finiteTenute = 10;
// Seconds between two looks at the trunk while candidates are in flight.
constexpr double ogniTronco = 2;

using Chiave = std::pair<std::string, double>;  // a branch and the moment of its declaration

struct Candidato {
  Decisioni::DaUnire da;
  std::string base;       // the commit it is built on
  std::string commit;     // the merge of the branch's declared commit on `base`
  std::string cartella;   // its worktree
  std::vector<std::string> rami;  // the branches it holds beyond the collection, in queue order
  int numero = 0;         // on the board
  std::unique_ptr<VerificaInCorso> verifica;
};

std::string ultime(const std::string& uscita) {
  std::string r;
  for (const auto& riga : Diario::ultimeRighe(uscita, righeMostrate)) r += riga + "\n";
  return r;
}

std::map<std::string, std::string> identita(const std::string& radice, Mondo& mondo) {
  // The merge commit needs an identity; without one of the person's, it is Drumo's.
  if (mondo.git(radice, {"var", "GIT_COMMITTER_IDENT"}, 5).ok) return {};
  return {{"GIT_AUTHOR_NAME", "Drumo"}, {"GIT_AUTHOR_EMAIL", "drumo@localhost"},
          {"GIT_COMMITTER_NAME", "Drumo"}, {"GIT_COMMITTER_EMAIL", "drumo@localhost"}};
}

struct Costruito {
  std::string commit;               // the candidate, when the merge is clean
  std::vector<std::string> contesi;  // the conflicting files, when it is not
  std::string errore;               // git could not tell
};

// The merge of `commit` on `base`, made without a worktree: the tree git's
// merge would make, and a commit with both parents.
Costruito costruisci(const std::string& radice, const std::string& base, const std::string& commit,
                     const std::string& messaggio, const std::map<std::string, std::string>& chi, Mondo& mondo) {
  Costruito c;
  auto albero =
      mondo.git(radice, {"merge-tree", "--write-tree", "--name-only", "--no-messages", base, commit}, 60, false, false);
  auto righe = Sistema::pezzi(albero.out, '\n');
  if (albero.timedOut || righe.empty() || righe[0].size() < 40) {
    c.errore = "git non riesce a unire " + commit.substr(0, 7) + ": " + albero.out;
    return c;
  }
  if (!albero.ok) {
    c.contesi.assign(righe.begin() + 1, righe.end());
    std::sort(c.contesi.begin(), c.contesi.end());
    c.contesi.erase(std::unique(c.contesi.begin(), c.contesi.end()), c.contesi.end());
    if (c.contesi.empty()) c.errore = "git non riesce a unire " + commit.substr(0, 7);
    return c;
  }
  auto fatto = mondo.git(radice, {"commit-tree", righe[0], "-p", base, "-p", commit, "-m", messaggio}, 30, false, true, chi);
  if (!fatto.ok || fatto.out.size() < 40) c.errore = "git non riesce a fare il commit dell'unione: " + fatto.out;
  else c.commit = fatto.out;
  return c;
}

void togliWorktree(const std::string& radice, const std::string& cartella, Mondo& mondo) {
  mondo.git(radice, {"worktree", "remove", "--force", "--force", cartella}, 30);
  std::error_code errore;
  std::filesystem::remove_all(cartella, errore);
}

// The commit the declaration of `ramo` at `quando` covers, as the pass would
// take it: the one it names, the one the pass saw, the one the application
// remembers, the reflog's at its moment, the tip.
std::string testaDichiarata(const Contesto& c, const Json& pronti, const StatoProgetto& stato, const std::string& ramo,
                            double quando) {
  if (auto t = Pronti::testaDi(pronti, ramo); !t.empty()) return t;
  for (const auto& d : c.daUnire)
    if (d.ramo == ramo && d.quando == quando && !d.testa.empty()) return d.testa;
  if (auto d = stato.dichiarati.find(ramo); d != stato.dichiarati.end() && d->second.quando == quando &&
                                            !d->second.testa.empty())
    return d->second.testa;
  auto diario = c.mondo->git(c.radice, {"log", "-g", "--format=%H %gD", "--date=unix", "refs/heads/" + ramo, "--"}, 8);
  if (diario.ok)
    if (auto t = Decisioni::testaAl(diario.out, quando); !t.empty()) return t;
  auto punta = c.mondo->git(c.radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + ramo}, 5);
  return punta.ok ? punta.out : "";
}

}  // namespace

std::string file(const std::string& progetto) {
  return Dove::base() + "/verifiche/" + improntaEsadecimale(progetto) + ".json";
}

Json leggi(const std::string& progetto) {
  Json letto = Dove::leggiJSON(file(progetto));
  Json r = {{"inCorso", Json::array()}, {"finite", Json::array()}};
  for (const char* chiave : {"inCorso", "finite"})
    if (auto v = letto.find(chiave); v != letto.end() && v->is_array()) r[chiave] = *v;
  return r;
}

Tabellone::Tabellone(std::string progetto) : progetto_(std::move(progetto)) {
  // The ended ones of earlier runs stay on show; nothing runs any more.
  Json prima = leggi(progetto_);
  finite_ = prima["finite"];
  for (auto v : prima["inCorso"]) {
    if (!v.is_object()) continue;
    v["esito"] = "fermata";
    v["fine"] = Sistema::adesso();
    finite_.insert(finite_.begin(), v);
  }
  // Numbers go on from the highest shown.
  for (const auto& f : finite_)
    if (f.is_object() && f.value("numero", Json()).is_number_integer())
      prossimo_ = std::max(prossimo_, f["numero"].get<int>() + 1);
  if (finite_.size() > finiteTenute) finite_.erase(finite_.begin() + finiteTenute, finite_.end());
  scrivi(Sistema::adesso());
}

int Tabellone::avvia(const std::string& ramo, const std::vector<std::string>& rami, double inizio) {
  const int numero = prossimo_++;
  inCorso_.push_back({{"numero", numero}, {"ramo", ramo}, {"rami", rami}, {"inizio", inizio}, {"uscita", ""}});
  scrivi(inizio);
  return numero;
}

void Tabellone::uscita(int numero, const std::string& uscita, double ora) {
  for (auto& v : inCorso_)
    if (v["numero"] == numero) {
      std::string righe = ultime(uscita);
      if (v["uscita"] != righe) sporco_ = true;
      v["uscita"] = std::move(righe);
    }
  // Output alone is written at most once a second; a wall clock stepped back
  // would otherwise hold it back for as long as the step.
  if (sporco_ && std::abs(ora - scritto_) >= 1) scrivi(ora);
}

void Tabellone::finisci(int numero, const std::string& esito, const std::string& uscita, double ora) {
  for (auto it = inCorso_.begin(); it != inCorso_.end(); ++it) {
    if ((*it)["numero"] != numero) continue;
    Json v = *it;
    inCorso_.erase(it);
    v["uscita"] = ultime(uscita);
    v["esito"] = esito;
    v["fine"] = ora;
    finite_.insert(finite_.begin(), std::move(v));
    if (finite_.size() > finiteTenute) finite_.erase(finite_.begin() + finiteTenute, finite_.end());
    break;
  }
  scrivi(ora);
}

void Tabellone::scrivi(double ora) {
  scritto_ = ora;
  sporco_ = false;
  Dove::scriviJSON(file(progetto_), Json{{"inCorso", inCorso_}, {"finite", finite_}});
}

std::vector<std::string> righe(const Json& verifiche, double ora, bool conFinite) {
  std::vector<std::string> r;
  if (!verifiche.is_object()) return r;
  auto rami = [](const Json& v) {
    std::vector<std::string> nomi;
    if (auto e = v.find("rami"); e != v.end() && e->is_array())
      for (const auto& n : *e)
        if (n.is_string()) nomi.push_back(n.get<std::string>());
    return Decisioni::elencati(nomi);
  };
  auto secondi = [](double s) { return std::to_string(std::max<int64_t>(0, int64_t(s))) + " s"; };
  for (const auto& v : verifiche.value("inCorso", Json::array())) {
    if (!v.is_object()) continue;
    const double inizio = v.value("inizio", Json(0.0)).is_number() ? v["inizio"].get<double>() : 0.0;
    r.push_back("Verifica in corso da " + secondi(ora - inizio) + ": " + rami(v));
    if (auto u = v.find("uscita"); u != v.end() && u->is_string())
      for (const auto& riga : Diario::ultimeRighe(u->get<std::string>(), 5)) r.push_back("    " + riga);
  }
  for (const auto& v : verifiche.value("finite", Json::array())) {
    if (!conFinite || !v.is_object()) continue;
    const auto numero = [&](const char* k) { return v.value(k, Json(0.0)).is_number() ? v[k].get<double>() : 0.0; };
    const std::string esito = v.value("esito", Json("")).is_string() ? v["esito"].get<std::string>() : "";
    r.push_back("Verifica " + esito + " in " + secondi(numero("fine") - numero("inizio")) + ": " + rami(v));
  }
  return r;
}

void corri(const Contesto& c) {
  const std::string& radice = c.radice;
  Mondo& mondo = *c.mondo;
  Unione::togliCandidati(radice, mondo);
  const std::string cartelle = Unione::cartellaCandidati(radice);
  Sistema::creaCartelle(cartelle);
  const auto chi = identita(radice, mondo);
  std::optional<Tabellone> proprio;
  Tabellone& tabellone = c.tabellone ? *c.tabellone : proprio.emplace(radice);
  std::deque<Candidato> pila;
  std::set<Chiave> finiti;  // landed, failed, conflicting or out of reach: not tried again in this run
  std::set<Chiave> fermati; // stopped: the next build of theirs is a build again
  int prossimaCartella = 0;
  auto chiave = [](const Decisioni::DaUnire& d) { return Chiave{d.ramo, d.quando}; };

  auto diario = [&](const Candidato& k, const std::string& fase, const std::string& perche = "") {
    Json campi = {{"fase", fase}, {"numero", k.numero}, {"ramo", k.da.ramo}, {"rami", k.rami}, {"commit", k.commit}};
    if (!perche.empty()) campi["perche"] = perche;
    Diario::scrivi(radice, mondo.adesso(), "candidato", campi);
  };
  // Stops the candidates from `da` on: they held something that is no more.
  auto ferma = [&](size_t da, const std::string& perche) {
    for (size_t i = da; i < pila.size(); ++i) pila[i].verifica->ferma();
    for (size_t i = da; i < pila.size(); ++i) {
      Candidato& k = pila[i];
      const auto fine = k.verifica->fine();
      tabellone.finisci(k.numero, "fermata", fine.uscita, mondo.adesso());
      diario(k, "fermato", perche);
      togliWorktree(radice, k.cartella, mondo);
      fermati.insert(chiave(k.da));
    }
    pila.erase(pila.begin() + std::ptrdiff_t(std::min(da, pila.size())), pila.end());
  };
  // Who a conflict of `ramo` is with: the first branch in the collection or
  // before it in the stack that touched one of the files; else the trunk.
  auto conChi = [&](const std::string& ramo, const std::vector<std::string>& contesi) {
    std::vector<std::string> prima;
    for (const auto& k : pila) prima.push_back(k.da.ramo);
    for (const auto& u : Unione::uniti(radice, mondo))
      if (u != c.tronco && u != Nomi::ramoRaccolta) prima.push_back(u);
    for (const auto& altro : prima) {
      if (altro == ramo) continue;
      std::vector<std::string> suoi;
      auto f = std::find_if(c.fileDeiRami.begin(), c.fileDeiRami.end(), [&](const auto& p) { return p.first == altro; });
      suoi = f != c.fileDeiRami.end() ? f->second : Raccoglitore::fileDelRamo(radice, c.tronco, altro, mondo);
      if (std::any_of(contesi.begin(), contesi.end(),
                      [&](const std::string& x) { return std::find(suoi.begin(), suoi.end(), x) != suoi.end(); }))
        return altro;
    }
    return c.tronco;
  };

  // On the monotonic clock: a wall clock stepped back would stop looking at
  // the trunk for as long as the step.
  double troncoVisto = -1e300;
  while (true) {
    if (c.fermati && c.fermati()) {
      ferma(0, "DrumoApp si ferma");
      break;
    }
    // The trunk comes in before any queued branch: the stack is built again on it.
    if (mondo.monotono() - troncoVisto >= ogniTronco) {
      troncoVisto = mondo.monotono();
      if (auto t = c.troncoDaPortare()) {
        ferma(0, c.tronco + " è andato avanti");
        c.portaTronco(t->first, t->second);
        continue;
      }
    }
    const Json pronti = Dove::leggiJSON(Dove::pronti()).value(radice, Json::object());
    // A branch withdrawn or declared anew: its candidate and those after it
    // held what is no longer asked for.
    for (size_t i = 0; i < pila.size(); ++i)
      if (Decisioni::dichiarato(pronti, pila[i].da.ramo) != pila[i].da.quando) {
        ferma(i, pila[i].da.ramo + " non è più in coda così");
        break;
      }

    // The head lands as soon as it passes; a failure takes its branch out and
    // the candidates after it, which held it, are built again without it.
    while (!pila.empty() && pila.front().verifica->finita()) {
      Candidato& k = pila.front();
      const auto fine = k.verifica->fine();
      const double ora = mondo.adesso();
      if (fine.fermata) {  // nobody asked: build it all again
        ferma(0, "verifica fermata");
        break;
      }
      Unione::Esito esito;
      esito.durata = fine.durata;
      std::string uscita = Unione::coda(fine.uscita, 4000);
      if (fine.scaduta) uscita += "\n(fermata dopo " + std::to_string(int(c.limite)) + " secondi)";
      esito.verifica = Verifica{c.verifica, fine.riuscita ? "riuscita" : "fallita", ora, uscita};
      // A branch deleted while it was verified does not come in, nor do the
      // candidates that hold it.
      if (fine.riuscita &&
          !mondo.git(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + k.da.ramo}, 5).ok) {
        c.diUnaVolta("unione|" + radice + "|" + k.da.ramo, "il ramo " + k.da.ramo + " non esiste più");
        finiti.insert(chiave(k.da));
        ferma(0, k.da.ramo + " non esiste più");
        break;
      }
      if (fine.riuscita) {
        // Compare and swap: only from the tip the candidate was built on.
        auto mosso =
            mondo.git(radice, {"update-ref", "refs/heads/" + Nomi::ramoRaccolta, k.commit, k.base}, 5);
        if (!mosso.ok) {
          ferma(0, Nomi::ramoRaccolta + " si è mossa");
          break;
        }
        esito.unito = true;
      } else {
        esito.scontro = Scontro{"", {}};
      }
      tabellone.finisci(k.numero, fine.riuscita ? "riuscita" : "fallita", fine.uscita, ora);
      diario(k, fine.riuscita ? "riuscito" : "fallito");
      finiti.insert(chiave(k.da));
      togliWorktree(radice, k.cartella, mondo);
      const Decisioni::DaUnire da = k.da;
      pila.pop_front();
      c.esito(da, esito, ora);
      if (!fine.riuscita) ferma(0, da.ramo + " non supera la verifica");
    }

    // New candidates behind the last one, up to the bound.
    StatoProgetto stato;
    bool statoLetto = false;
    const auto note = Raccoglitore::prontiDi(pronti);
    for (const auto& ramo : Pronti::ordineDi(pronti)) {
      if (pila.size() >= c.quanti) break;
      const double quando = Decisioni::dichiarato(pronti, ramo);
      const Chiave ch{ramo, quando};
      if (quando == 0 || finiti.contains(ch)) continue;
      if (std::any_of(pila.begin(), pila.end(), [&](const Candidato& k) { return k.da.ramo == ramo; })) continue;
      if (!statoLetto) {
        stato = StatoApp::leggi(radice);
        statoLetto = true;
      }
      if (auto f = stato.falliti.find(ramo); f != stato.falliti.end() && f->second.dichiarato == quando) {
        finiti.insert(ch);
        continue;
      }
      if (!mondo.git(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + ramo}, 5).ok) {
        c.diUnaVolta("unione|" + radice + "|" + ramo, "il ramo " + ramo + " non esiste più");
        finiti.insert(ch);
        continue;
      }
      const std::string testa = testaDichiarata(c, pronti, stato, ramo, quando);
      auto punta = mondo.git(radice, {"rev-parse", "--verify", "--quiet", "refs/heads/" + Nomi::ramoRaccolta}, 5);
      if (testa.empty() || !punta.ok) {
        finiti.insert(ch);
        continue;
      }
      if (Unione::antenato(radice, testa, punta.out, mondo)) {  // already in the collection
        finiti.insert(ch);
        continue;
      }
      Candidato k;
      k.da = {ramo, quando, testa};
      k.base = pila.empty() ? punta.out : pila.back().commit;
      if (!pila.empty()) k.rami = pila.back().rami;
      k.rami.push_back(ramo);
      auto nota = note.find(ramo);
      auto fatto = costruisci(radice, k.base, testa,
                              Unione::messaggio(ramo, testa, nota == note.end() ? "" : nota->second), chi, mondo);
      if (!fatto.errore.empty()) {
        c.diUnaVolta("unione|" + radice + "|" + ramo, fatto.errore);
        finiti.insert(ch);
        continue;
      }
      if (fatto.commit.empty()) {
        // A conflict: the branch fails as in a run one at a time and is left
        // out; the next one is built on the previous candidate.
        Unione::Esito esito;
        esito.scontro = Scontro{conChi(ramo, fatto.contesi), fatto.contesi};
        finiti.insert(ch);
        c.esito(k.da, esito, mondo.adesso());
        continue;
      }
      k.commit = fatto.commit;
      k.cartella = cartelle + "/" + std::to_string(prossimaCartella++);
      auto aggiunto = mondo.git(radice, {"worktree", "add", "--quiet", "--detach", k.cartella, k.commit}, 120);
      if (!aggiunto.ok) {
        c.diUnaVolta("candidato|" + radice, "non riesco a preparare la verifica di " + ramo + ": " + aggiunto.out);
        togliWorktree(radice, k.cartella, mondo);
        finiti.insert(ch);
        continue;
      }
      k.verifica = std::make_unique<VerificaInCorso>(c.verifica, k.cartella, c.limite, mondo);
      k.numero = tabellone.avvia(ramo, k.rami, mondo.adesso());
      diario(k, fermati.erase(ch) ? "ricostruito" : "avviato");
      pila.push_back(std::move(k));
    }

    if (pila.empty()) break;
    pila.front().verifica->aspetta(0.2);
    for (const auto& k : pila) tabellone.uscita(k.numero, k.verifica->uscita(), mondo.adesso());
  }
  Unione::togliCandidati(radice, mondo);
}

}  // namespace Candidati
