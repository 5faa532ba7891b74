#include "app/postino.h"

#include "app/riparo.h"
#include "core/dove.h"
#include "core/git.h"
#include "core/impronta.h"
#include "core/raccoglitore.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"
#include "core/sistema/testo.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>

namespace Squadra {
namespace {

// Nothing that talks to the remote may stop at a prompt: with no one to
// answer, it would only wait for its time limit.
const std::map<std::string, std::string> senzaDomande = {{"GIT_TERMINAL_PROMPT", "0"}};

// The agent branches of a document and their tips.
std::map<std::string, std::string> ramiDi(const Documento& d) {
  std::map<std::string, std::string> r;
  for (const auto& s : d.sessioni)
    if (!s.testa.empty()) r[s.ramo] = s.testa;
  return r;
}

// The tip last pushed of a branch, "" for none.
std::string spinto(const Ricordi& r, const std::string& ramo) {
  auto p = r.spinti.find(ramo);
  return p == r.spinti.end() ? "" : p->second;
}

}  // namespace

Macchina macchina() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return macchinaDa(std::getenv("DRUMO_MACCHINA"), host);
}

std::optional<Remoto> remotoDi(const std::string& radice, const std::string& tronco, Mondo& mondo) {
  Remoto r;
  auto configurato = mondo.git(radice, {"config", "--get", "branch." + tronco + ".remote"}, 5);
  r.nome = configurato.ok && !configurato.out.empty() && configurato.out != "." ? configurato.out : "origin";
  auto url = mondo.git(radice, {"remote", "get-url", "--", r.nome}, 5);
  auto push = mondo.git(radice, {"remote", "get-url", "--push", "--", r.nome}, 5);
  if (!url.ok || url.out.empty()) return std::nullopt;
  r.url = url.out;
  r.urlPush = push.ok && !push.out.empty() ? push.out : url.out;
  return r;
}

std::string cartellaDocumenti(const std::string& radice) {
  return Dove::base() + "/squadra/" + improntaEsadecimale(radice) + ".git";
}

struct Postino::Sportello {
  std::string radice;
  std::thread filo;
  std::mutex mutex;
  std::condition_variable sveglia;
  bool fermo = false;
  bool finito = false;
  std::optional<Lettera> lettera;
  std::map<std::string, Documento> posta;

  // Only the thread touches what follows.
  Ricordi ricordi;

  bool fermato() {
    std::lock_guard b(mutex);
    return fermo;
  }
};

std::vector<Atto> daFare(const Ricordi& r, const Documento& documento, double ora) {
  std::map<std::string, std::string> mossi;
  for (const auto& [ramo, testa] : ramiDi(documento))
    if (ramoAccettabile(ramo) && spinto(r, ramo) != testa) mossi[ramo] = testa;
  const bool cambiato = !r.pubblicato || !stessoContenuto(*r.pubblicato, documento) || !mossi.empty();
  const bool daLeggere = ora - r.ultimaLettura >= ogniLettura;
  const bool daPubblicare = r.tentativoFallito ? daLeggere || ora - r.ultimoTentativo >= ogniLettura
                                               : cambiato || ora - r.ultimaPubblicazione >= ogniPubblicazione;
  std::vector<Atto> atti;
  if (daPubblicare) atti.push_back({Atto::Tipo::pubblica, std::move(mossi)});
  if (daLeggere) atti.push_back({Atto::Tipo::leggi, {}});
  return atti;
}

std::vector<std::pair<std::string, std::string>> ramiDaCercare(const Ricordi& r,
                                                               const std::map<std::string, std::string>& nostri,
                                                               const std::map<std::string, std::string>& qui,
                                                               double ora) {
  std::map<std::string, std::string> cercati = r.cercati;
  std::vector<std::pair<std::string, std::string>> daCercare;
  for (const auto& [nome, v] : r.letti) {
    if (!v.second || ora - v.second->quando >= vitaDocumento) continue;
    for (const auto& sessione : v.second->sessioni) {
      auto q = qui.find(sessione.ramo);
      auto c = cercati.find(sessione.ramo);
      if (sessione.testa.empty() || (q != qui.end() && q->second == sessione.testa) || nostri.count(sessione.ramo) ||
          (c != cercati.end() && c->second == sessione.testa))
        continue;
      cercati[sessione.ramo] = sessione.testa;
      daCercare.emplace_back(sessione.ramo, sessione.testa);
    }
  }
  return daCercare;
}

namespace {

// The acts of a round for one project: every call to git through the
// world, every call to the remote stopped at once when the thread is.
class Corriere {
public:
  Corriere(const Postino::Voci& voci, Mondo& mondo, Ricordi& ricordi, const std::string& radice,
           std::function<bool()> fermato)
      : voci_(voci),
        mondo_(mondo),
        r_(ricordi),
        radice_(radice),
        documenti_(cartellaDocumenti(radice)),
        chiave_("|" + radice),
        fermato_(std::move(fermato)) {}

  void pubblica(const Lettera& l, const Remoto& remoto, const std::map<std::string, std::string>& rami);
  /// The teammates' documents read, by machine; nothing when they could not be.
  std::optional<std::map<std::string, Documento>> leggi(const Lettera& l, const Remoto& remoto);
  /// The teammates' branches, as remote-tracking branches, so conflicts with
  /// them can be predicted here.
  void cercaRami(const Lettera& l, const Remoto& remoto);

private:
  Git::Esito remoto(const std::string& cartella, const std::vector<std::string>& argomenti) {
    return mondo_.git(cartella, argomenti, limiteRete, true, true, senzaDomande, fermato_);
  }
  bool preparaDocumenti();
  void fallita(const Git::Esito& esito);
  void rete(bool su, const Lettera& l, const std::string& remoto);

  const Postino::Voci& voci_;
  Mondo& mondo_;
  Ricordi& r_;
  const std::string& radice_;
  const std::string documenti_;
  const std::string chiave_;
  std::function<bool()> fermato_;
};

void Corriere::rete(bool su, const Lettera& l, const std::string& remoto) {
  if (r_.inRete == su) return;
  const bool primaVolta = !r_.inRete;
  r_.inRete = su;
  if (su && primaVolta) return;  // being online from the start is no news
  const std::string quando = std::to_string(int64_t(mondo_.adesso()));
  if (su)
    voci_.avvisa(Avviso("Squadra di nuovo in rete",
                        l.nome + ": il remoto " + remoto + " risponde di nuovo, vedo di nuovo i compagni.",
                        "squadra-su" + chiave_ + "|" + quando));
  else
    voci_.avvisa(Avviso("Squadra fuori rete",
                        l.nome + ": non raggiungo il remoto " + remoto +
                            ". Qui la guardia va avanti da sola; i compagni restano al più 10 minuti dopo il loro "
                            "ultimo documento.",
                        "squadra-giu" + chiave_ + "|" + quando));
}

// The bare repository of the documents, made on first use.
bool Corriere::preparaDocumenti() {
  if (Sistema::leggiFile(documenti_ + "/HEAD")) return true;
  Sistema::creaCartelle(Sistema::cartellaDi(documenti_));
  if (!mondo_.git(radice_, {"init", "--bare", "-q", documenti_}, 15).ok) {
    voci_.riferisci("squadra-cartella" + chiave_, "non riesco a creare " + documenti_ + " per la squadra.");
    return false;
  }
  // Replaced documents are unreachable at once: let git's own upkeep drop them.
  mondo_.git(documenti_, {"config", "gc.pruneExpire", "now"}, 5);
  voci_.dimentica("squadra-cartella" + chiave_);
  return true;
}

// A push that did not get as far as the remote's answer. Whether the
// network is down is the fetch's to say; the push's own fault is said only
// while the remote answers fetches.
void Corriere::fallita(const Git::Esito& esito) {
  r_.tentativoFallito = true;
  const auto righe = Sistema::pezzi(esito.out, '\n');
  r_.erroreSpinta = esito.timedOut ? "tempo scaduto" : righe.empty() ? "git non dice perché" : righe.back();
}

void Corriere::pubblica(const Lettera& l, const Remoto& r, const std::map<std::string, std::string>& rami) {
  r_.ultimoTentativo = mondo_.monotono();
  if (!rami.empty()) {
    std::vector<std::string> argomenti = {"push", "--porcelain", "--", r.nome};
    std::map<std::string, std::string> perRef;
    for (const auto& [ramo, testa] : rami) {
      perRef["refs/heads/" + ramo] = ramo;
      argomenti.push_back(testa + ":refs/heads/" + ramo);
    }
    auto esito = remoto(radice_, argomenti);
    // Stopped: it says nothing of the remote.
    if (fermato_()) return;
    const auto esiti = esitiPush(esito.out);
    if (esiti.empty()) {
      fallita(esito);
      return;
    }
    for (const auto& e : esiti) {
      auto m = perRef.find(e.ref);
      if (m == perRef.end()) continue;
      // A refused tip is not pushed again until the branch moves.
      r_.spinti[m->second] = rami.at(m->second);
      if (e.ok)
        voci_.dimentica("squadra-ramo" + chiave_ + "|" + m->second);
      else
        voci_.riferisci("squadra-ramo" + chiave_ + "|" + m->second,
                        "il ramo " + m->second + " non va su " + r.nome + " (" + e.motivo +
                            "): i compagni non lo vedono. Forse è un nome che anche un compagno usa.");
    }
  }

  // A document that cannot be made is a failed attempt too: tried again at
  // the next reading, not on every round.
  if (!preparaDocumenti() || !Sistema::scriviAtomico(documenti_ + "/" + std::string(nomeFile), codifica(l.documento))) {
    r_.tentativoFallito = true;
    return;
  }
  auto blob = mondo_.git(documenti_, {"hash-object", "-w", "--", std::string(nomeFile)}, 5);
  if (!blob.ok) return fallita(blob);
  const std::string indice = documenti_ + "/indice-squadra";
  Sistema::cancella(indice);
  const std::map<std::string, std::string> conIndice = {{"GIT_INDEX_FILE", indice}};
  auto voce = mondo_.git(documenti_,
                         {"update-index", "--add", "--cacheinfo", "100644," + blob.out + "," + std::string(nomeFile)}, 5,
                         true, true, conIndice);
  if (!voce.ok) return fallita(voce);
  auto albero = mondo_.git(documenti_, {"write-tree"}, 5, true, true, conIndice);
  if (!albero.ok) return fallita(albero);
  const std::string firma = "drumo@" + l.macchina;
  auto commit = mondo_.git(documenti_, {"commit-tree", albero.out, "-m", "Drumo: squadra di " + l.macchina}, 5, true,
                           true,
                           {{"GIT_AUTHOR_NAME", "Drumo"},
                            {"GIT_AUTHOR_EMAIL", firma},
                            {"GIT_COMMITTER_NAME", "Drumo"},
                            {"GIT_COMMITTER_EMAIL", firma}});
  if (!commit.ok) return fallita(commit);
  const std::string ref = std::string(prefissoRef) + l.macchina;
  if (fermato_()) return;
  auto esito = remoto(documenti_, {"push", "--porcelain", "--", r.urlPush, "+" + commit.out + ":" + ref});
  if (fermato_()) return;
  const auto esiti = esitiPush(esito.out);
  if (esiti.empty()) {
    fallita(esito);
    return;
  }
  r_.tentativoFallito = false;
  r_.erroreSpinta.clear();
  for (const auto& e : esiti) {
    if (e.ref != ref) continue;
    if (!e.ok) {
      voci_.riferisci("squadra-rifiuto" + chiave_,
                      "il remoto " + r.nome + " rifiuta " + ref + " (" + e.motivo +
                          "): la squadra vuole poter scrivere in refs/drumo/.");
      r_.tentativoFallito = true;
      return;
    }
    voci_.dimentica("squadra-rifiuto" + chiave_);
    r_.pubblicato = l.documento;
    r_.commitPubblicato = commit.out;
    r_.ultimaPubblicazione = r_.ultimoTentativo;
  }
}

std::optional<std::map<std::string, Documento>> Corriere::leggi(const Lettera& l, const Remoto& r) {
  r_.ultimaLettura = mondo_.monotono();
  if (!preparaDocumenti()) return std::nullopt;
  const std::string tutti = std::string(prefissoRef) + "*";
  if (fermato_()) return std::nullopt;
  auto esito = remoto(documenti_, {"fetch", "--quiet", "--no-tags", "--prune", "--no-write-fetch-head", "--", r.url,
                                   "+" + tutti + ":" + tutti});
  // Stopped: it says nothing of the network.
  if (fermato_()) return std::nullopt;
  if (!esito.ok) {
    rete(false, l, r.nome);
    return std::nullopt;
  }
  rete(true, l, r.nome);
  if (r_.erroreSpinta.empty())
    voci_.dimentica("squadra-spinta" + chiave_);
  else
    voci_.riferisci("squadra-spinta" + chiave_,
                    l.nome + ": non riesco a pubblicare su " + r.nome + " (" + r_.erroreSpinta + ").");
  auto refs = mondo_.git(documenti_, {"for-each-ref", "--format=%(objectname) %(refname)", std::string(prefissoRef)}, 5);
  if (!refs.ok) return std::nullopt;
  std::map<std::string, std::pair<std::string, std::optional<Documento>>> letti;
  for (const auto& [ref, commit] : Raccoglitore::punteDa(refs.out)) {
    const std::string nome = ref.substr(prefissoRef.size());
    const std::string chiaveDoc = "squadra-documento" + chiave_ + "|" + nome;
    if (nome == l.macchina) {
      // Our own ref: anything but what we pushed is another machine of our name.
      if (!r_.commitPubblicato.empty() && commit != r_.commitPubblicato)
        voci_.riferisci("squadra-omonimo" + chiave_,
                        "un'altra macchina pubblica col nome " + nome + " su " + r.nome +
                            ": dai a ognuna il suo con DRUMO_MACCHINA. Ignoro il suo documento.");
      else if (!r_.commitPubblicato.empty())
        voci_.dimentica("squadra-omonimo" + chiave_);
      continue;
    }
    if (auto v = r_.letti.find(nome); v != r_.letti.end() && v->second.first == commit) {
      letti[nome] = v->second;
      continue;
    }
    std::string errore;
    std::optional<Documento> documento;
    auto elenco = mondo_.git(documenti_, {"ls-tree", "-l", commit}, 5);
    auto file = elenco.ok ? fileDocumento(elenco.out) : std::nullopt;
    if (!nomeValido(nome))
      errore = "il nome della macchina non va bene";
    else if (!file)
      errore = "il suo commit non ha il solo file " + std::string(nomeFile);
    else if (file->dimensione > massimoDocumento)
      errore = "è più grande di 1 MiB";
    else if (auto testo = mondo_.git(documenti_, {"cat-file", "blob", file->id}, 5, false, false); !testo.ok)
      errore = "git non lo legge";
    else {
      Lettura lettura = decodifica(testo.out, nome);
      documento = std::move(lettura.documento);
      errore = lettura.errore;
      // Read once per commit: a document refused here stays refused, and
      // is reported once.
      if (documento) errore = scartato(*documento, l.tronco, mondo_.adesso());
      if (!errore.empty()) documento.reset();
    }
    if (documento)
      voci_.dimentica(chiaveDoc);
    else
      voci_.riferisci(chiaveDoc, l.nome + ": il documento di squadra di " + nome + " non si legge (" + errore +
                                     "): lo ignoro.");
    letti[nome] = {commit, std::move(documento)};
  }
  r_.letti = std::move(letti);
  std::map<std::string, Documento> posta;
  for (const auto& [nome, v] : r_.letti)
    if (v.second) posta[nome] = *v.second;
  return posta;
}

void Corriere::cercaRami(const Lettera& l, const Remoto& r) {
  auto tracciati = mondo_.git(
      radice_, {"for-each-ref", "--format=%(objectname) %(refname:lstrip=3)", "refs/remotes/" + r.nome + "/"}, 5);
  const auto daCercare = ramiDaCercare(r_, ramiDi(l.documento), Raccoglitore::punteDa(tracciati.out), mondo_.adesso());
  if (daCercare.empty() || fermato_()) return;
  std::vector<std::string> argomenti = {"fetch", "--quiet", "--no-tags", "--no-write-fetch-head", "--", r.nome};
  for (const auto& [ramo, testa] : daCercare) {
    r_.cercati[ramo] = testa;
    argomenti.push_back("+refs/heads/" + ramo + ":refs/remotes/" + r.nome + "/" + ramo);
  }
  remoto(radice_, argomenti);
}

}  // namespace

Postino::Postino(Voci voci, Mondo& mondo) : voci_(std::move(voci)), mondo_(mondo) {}

Postino::~Postino() {
  std::vector<std::unique_ptr<Sportello>> tutti;
  {
    std::lock_guard blocco(mutex_);
    for (auto& [_, s] : sportelli_) tutti.push_back(std::move(s));
    sportelli_.clear();
    for (auto& s : chiusi_) tutti.push_back(std::move(s));
    chiusi_.clear();
  }
  for (auto& s : tutti) {
    {
      std::lock_guard b(s->mutex);
      s->fermo = true;
    }
    s->sveglia.notify_all();
  }
  for (auto& s : tutti)
    if (s->filo.joinable()) s->filo.join();
}

void Postino::consegna(const Lettera& lettera) {
  std::lock_guard blocco(mutex_);
  auto& s = sportelli_[lettera.radice];
  if (!s) {
    s = std::make_unique<Sportello>();
    s->radice = lettera.radice;
    s->lettera = lettera;
    Sportello* p = s.get();
    s->filo = std::thread([this, p] { lavora(*p); });
    return;
  }
  {
    std::lock_guard b(s->mutex);
    s->lettera = lettera;
  }
  s->sveglia.notify_all();
}

std::vector<Documento> Postino::posta(const std::string& radice) {
  std::lock_guard blocco(mutex_);
  auto it = sportelli_.find(radice);
  if (it == sportelli_.end()) return {};
  std::lock_guard b(it->second->mutex);
  std::vector<Documento> r;
  for (const auto& [_, d] : it->second->posta) r.push_back(d);
  return r;
}

void Postino::tieni(const std::set<std::string>& radici) {
  std::lock_guard blocco(mutex_);
  // The threads stopped earlier that have ended are joined now, at no wait.
  std::erase_if(chiusi_, [](std::unique_ptr<Sportello>& s) {
    bool finito;
    {
      std::lock_guard b(s->mutex);
      finito = s->finito;
    }
    if (finito && s->filo.joinable()) s->filo.join();
    return finito;
  });
  for (auto it = sportelli_.begin(); it != sportelli_.end();) {
    if (radici.count(it->first)) {
      ++it;
      continue;
    }
    {
      std::lock_guard b(it->second->mutex);
      it->second->fermo = true;
    }
    it->second->sveglia.notify_all();
    chiusi_.push_back(std::move(it->second));
    it = sportelli_.erase(it);
  }
}

void Postino::giro(Sportello& s, const Lettera& l) {
  Ricordi& r = s.ricordi;
  const std::string chiave = "|" + s.radice;
  // Intervals only: on the monotonic clock.
  const double ora = mondo_.monotono();
  const auto atti = daFare(r, l.documento, ora);
  if (atti.empty()) return;
  auto remoto = remotoDi(s.radice, l.tronco, mondo_);
  if (!remoto) {
    voci_.riferisci("squadra-remoto" + chiave, l.nome + " è in squadra, ma il suo tronco " + l.tronco +
                                                   " non ha un remoto: aggiungilo con git remote add origin URL.");
    r.ultimaLettura = r.ultimoTentativo = ora;
    r.tentativoFallito = true;
    return;
  }
  voci_.dimentica("squadra-remoto" + chiave);
  // Each call to the remote may take up to its time limit: a stop asked for
  // meanwhile ends it, and no act starts after it.
  Corriere corriere(voci_, mondo_, r, s.radice, [&s] { return s.fermato(); });
  for (const auto& atto : atti) {
    if (s.fermato()) return;
    if (atto.tipo == Atto::Tipo::pubblica) {
      corriere.pubblica(l, *remoto, atto.rami);
      continue;
    }
    auto posta = corriere.leggi(l, *remoto);
    if (!posta) continue;
    {
      std::lock_guard b(s.mutex);
      s.posta = std::move(*posta);
    }
    corriere.cercaRami(l, *remoto);
  }
}

void Postino::lavora(Sportello& s) {
  const std::string chiave = "|" + s.radice;
  while (true) {
    std::optional<Lettera> lettera;
    {
      std::unique_lock b(s.mutex);
      s.sveglia.wait_for(b, std::chrono::milliseconds(250));
      if (s.fermo) break;
      lettera = s.lettera;
    }
    if (!lettera) continue;
    auto guasto = alRiparo([&] { giro(s, *lettera); });
    // The thread goes on: the next try waits as after a failed one.
    if (guasto) {
      s.ricordi.ultimaLettura = s.ricordi.ultimoTentativo = mondo_.monotono();
      s.ricordi.tentativoFallito = true;
      alRiparo([&] {
        voci_.riferisci("squadra-guasto" + chiave,
                        lettera->nome + ": la squadra si è fermata (" + *guasto + "): riprovo.");
      });
    } else {
      alRiparo([&] { voci_.dimentica("squadra-guasto" + chiave); });
    }
  }
  std::lock_guard b(s.mutex);
  s.finito = true;
}

}  // namespace Squadra
