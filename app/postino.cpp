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
  std::optional<Documento> pubblicato;
  std::string commitPubblicato;
  // Moments on the monotonic clock, far back until the first try.
  double ultimaPubblicazione = -1e9;
  double ultimoTentativo = -1e9;
  bool tentativoFallito = false;
  std::string erroreSpinta;  // why the last push failed, "" when it did not
  double ultimaLettura = -1e9;
  std::map<std::string, std::string> spinti;       // branch → tip pushed (or refused)
  std::map<std::string, std::string> cercati;      // teammate's branch → tip fetched for
  std::map<std::string, std::pair<std::string, std::optional<Documento>>> letti;  // machine → commit, document
  std::optional<bool> inRete;
};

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

void Postino::lavora(Sportello& s) {
  const std::string documenti = cartellaDocumenti(s.radice);
  const std::string chiave = "|" + s.radice;
  // Each call to the remote may take up to its time limit: a stop asked for
  // meanwhile is seen before the next one, not after all of them.
  auto fermato = [&] {
    std::lock_guard b(s.mutex);
    return s.fermo;
  };

  auto rete = [&](bool su, const Lettera& l, const std::string& remoto) {
    if (s.inRete == su) return;
    const bool primaVolta = !s.inRete;
    s.inRete = su;
    if (su && primaVolta) return;  // being online from the start is no news
    const std::string quando = std::to_string(int64_t(mondo_.adesso()));
    if (su)
      voci_.avvisa(Avviso("Squadra di nuovo in rete",
                          l.nome + ": il remoto " + remoto + " risponde di nuovo, vedo di nuovo i compagni.",
                          "squadra-su" + chiave + "|" + quando));
    else
      voci_.avvisa(Avviso("Squadra fuori rete",
                          l.nome + ": non raggiungo il remoto " + remoto +
                              ". Qui la guardia va avanti da sola; i compagni restano al più 10 minuti dopo il loro "
                              "ultimo documento.",
                          "squadra-giu" + chiave + "|" + quando));
  };

  // The bare repository of the documents, made on first use.
  auto preparaDocumenti = [&]() {
    if (Sistema::leggiFile(documenti + "/HEAD")) return true;
    Sistema::creaCartelle(Sistema::cartellaDi(documenti));
    if (!mondo_.git(s.radice, {"init", "--bare", "-q", documenti}, 15).ok) {
      voci_.riferisci("squadra-cartella" + chiave, "non riesco a creare " + documenti + " per la squadra.");
      return false;
    }
    // Replaced documents are unreachable at once: let git's own upkeep drop them.
    mondo_.git(documenti, {"config", "gc.pruneExpire", "now"}, 5);
    voci_.dimentica("squadra-cartella" + chiave);
    return true;
  };

  // A push that did not get as far as the remote's answer. Whether the
  // network is down is the fetch's to say; the push's own fault is said only
  // while the remote answers fetches.
  auto fallita = [&](const Git::Esito& esito) {
    s.tentativoFallito = true;
    const auto righe = Sistema::pezzi(esito.out, '\n');
    s.erroreSpinta = esito.timedOut ? "tempo scaduto" : righe.empty() ? "git non dice perché" : righe.back();
  };

  auto pubblica = [&](const Lettera& l, const Remoto& r) {
    s.ultimoTentativo = mondo_.monotono();
    const auto rami = ramiDi(l.documento);
    // The agent branches first, so a teammate who reads of a commit can fetch it.
    std::vector<std::string> refspec;
    std::map<std::string, std::string> mossi;
    for (const auto& [ramo, testa] : rami)
      if (!testa.empty() && ramoAccettabile(ramo) && s.spinti[ramo] != testa) {
        mossi["refs/heads/" + ramo] = ramo;
        refspec.push_back(testa + ":refs/heads/" + ramo);
      }
    if (!refspec.empty()) {
      if (fermato()) return;
      std::vector<std::string> argomenti = {"push", "--porcelain", "--", r.nome};
      argomenti.insert(argomenti.end(), refspec.begin(), refspec.end());
      auto esito = mondo_.git(s.radice, argomenti, limiteRete, true, true, senzaDomande);
      const auto esiti = esitiPush(esito.out);
      if (esiti.empty()) {
        fallita(esito);
        return;
      }
      for (const auto& e : esiti) {
        auto m = mossi.find(e.ref);
        if (m == mossi.end()) continue;
        // A refused tip is not pushed again until the branch moves.
        s.spinti[m->second] = rami.at(m->second);
        if (e.ok)
          voci_.dimentica("squadra-ramo" + chiave + "|" + m->second);
        else
          voci_.riferisci("squadra-ramo" + chiave + "|" + m->second,
                          "il ramo " + m->second + " non va su " + r.nome + " (" + e.motivo +
                              "): i compagni non lo vedono. Forse è un nome che anche un compagno usa.");
      }
    }

    if (!preparaDocumenti()) return;
    if (!Sistema::scriviAtomico(documenti + "/" + std::string(nomeFile), codifica(l.documento))) return;
    auto blob = mondo_.git(documenti, {"hash-object", "-w", "--", std::string(nomeFile)}, 5);
    const std::string indice = documenti + "/indice-squadra";
    Sistema::cancella(indice);
    const std::map<std::string, std::string> conIndice = {{"GIT_INDEX_FILE", indice}};
    if (!blob.ok ||
        !mondo_.git(documenti, {"update-index", "--add", "--cacheinfo", "100644," + blob.out + "," + std::string(nomeFile)},
                  5, true, true, conIndice)
             .ok)
      return;
    auto albero = mondo_.git(documenti, {"write-tree"}, 5, true, true, conIndice);
    if (!albero.ok) return;
    const std::string firma = "drumo@" + l.macchina;
    auto commit = mondo_.git(documenti, {"commit-tree", albero.out, "-m", "Drumo: squadra di " + l.macchina}, 5, true,
                           true,
                           {{"GIT_AUTHOR_NAME", "Drumo"},
                            {"GIT_AUTHOR_EMAIL", firma},
                            {"GIT_COMMITTER_NAME", "Drumo"},
                            {"GIT_COMMITTER_EMAIL", firma}});
    if (!commit.ok) return;
    const std::string ref = std::string(prefissoRef) + l.macchina;
    if (fermato()) return;
    auto esito = mondo_.git(documenti, {"push", "--porcelain", "--", r.urlPush, "+" + commit.out + ":" + ref},
                          limiteRete, true, true, senzaDomande);
    const auto esiti = esitiPush(esito.out);
    if (esiti.empty()) {
      fallita(esito);
      return;
    }
    s.tentativoFallito = false;
    s.erroreSpinta.clear();
    for (const auto& e : esiti) {
      if (e.ref != ref) continue;
      if (!e.ok) {
        voci_.riferisci("squadra-rifiuto" + chiave,
                        "il remoto " + r.nome + " rifiuta " + ref + " (" + e.motivo +
                            "): la squadra vuole poter scrivere in refs/drumo/.");
        s.tentativoFallito = true;
        return;
      }
      voci_.dimentica("squadra-rifiuto" + chiave);
      s.pubblicato = l.documento;
      s.commitPubblicato = commit.out;
      s.ultimaPubblicazione = s.ultimoTentativo;
    }
  };

  auto leggi = [&](const Lettera& l, const Remoto& r) {
    s.ultimaLettura = mondo_.monotono();
    const auto rami = ramiDi(l.documento);
    if (!preparaDocumenti()) return;
    const std::string tutti = std::string(prefissoRef) + "*";
    if (fermato()) return;
    auto esito = mondo_.git(documenti,
                          {"fetch", "--quiet", "--no-tags", "--prune", "--no-write-fetch-head", "--", r.url,
                           "+" + tutti + ":" + tutti},
                          limiteRete, true, true, senzaDomande);
    if (!esito.ok) {
      rete(false, l, r.nome);
      return;
    }
    rete(true, l, r.nome);
    if (s.erroreSpinta.empty())
      voci_.dimentica("squadra-spinta" + chiave);
    else
      voci_.riferisci("squadra-spinta" + chiave,
                      l.nome + ": non riesco a pubblicare su " + r.nome + " (" + s.erroreSpinta + ").");
    auto refs = mondo_.git(documenti, {"for-each-ref", "--format=%(objectname) %(refname)", std::string(prefissoRef)}, 5);
    if (!refs.ok) return;
    std::map<std::string, std::pair<std::string, std::optional<Documento>>> letti;
    for (const auto& [ref, commit] : Raccoglitore::punteDa(refs.out)) {
      const std::string nome = ref.substr(prefissoRef.size());
      const std::string chiaveDoc = "squadra-documento" + chiave + "|" + nome;
      if (nome == l.macchina) {
        // Our own ref: anything but what we pushed is another machine of our name.
        if (!s.commitPubblicato.empty() && commit != s.commitPubblicato)
          voci_.riferisci("squadra-omonimo" + chiave,
                          "un'altra macchina pubblica col nome " + nome + " su " + r.nome +
                              ": dai a ognuna il suo con DRUMO_MACCHINA. Ignoro il suo documento.");
        else if (!s.commitPubblicato.empty())
          voci_.dimentica("squadra-omonimo" + chiave);
        continue;
      }
      if (auto v = s.letti.find(nome); v != s.letti.end() && v->second.first == commit) {
        letti[nome] = v->second;
        continue;
      }
      std::string errore;
      std::optional<Documento> documento;
      auto elenco = mondo_.git(documenti, {"ls-tree", "-l", commit}, 5);
      auto file = elenco.ok ? fileDocumento(elenco.out) : std::nullopt;
      if (!nomeValido(nome))
        errore = "il nome della macchina non va bene";
      else if (!file)
        errore = "il suo commit non ha il solo file " + std::string(nomeFile);
      else if (file->dimensione > massimoDocumento)
        errore = "è più grande di 1 MiB";
      else if (auto testo = mondo_.git(documenti, {"cat-file", "blob", file->id}, 5, false, false); !testo.ok)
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
    s.letti = std::move(letti);
    {
      std::lock_guard b(s.mutex);
      s.posta.clear();
      for (const auto& [nome, v] : s.letti)
        if (v.second) s.posta[nome] = *v.second;
    }

    // The teammates' branches, as remote-tracking branches, so conflicts with
    // them can be predicted here.
    auto tracciati = mondo_.git(s.radice,
                              {"for-each-ref", "--format=%(objectname) %(refname:lstrip=3)", "refs/remotes/" + r.nome + "/"}, 5);
    auto qui = Raccoglitore::punteDa(tracciati.out);
    std::vector<std::string> refspec;
    const double ora = mondo_.adesso();
    for (const auto& [nome, v] : s.letti) {
      if (!v.second || ora - v.second->quando >= vitaDocumento) continue;
      for (const auto& sessione : v.second->sessioni) {
        if (sessione.testa.empty() || qui[sessione.ramo] == sessione.testa || rami.count(sessione.ramo) ||
            s.cercati[sessione.ramo] == sessione.testa)
          continue;
        s.cercati[sessione.ramo] = sessione.testa;
        refspec.push_back("+refs/heads/" + sessione.ramo + ":refs/remotes/" + r.nome + "/" + sessione.ramo);
      }
    }
    if (!refspec.empty() && !fermato()) {
      std::vector<std::string> argomenti = {"fetch", "--quiet", "--no-tags", "--no-write-fetch-head", "--", r.nome};
      argomenti.insert(argomenti.end(), refspec.begin(), refspec.end());
      mondo_.git(s.radice, argomenti, limiteRete, true, true, senzaDomande);
    }
  };

  while (true) {
    std::optional<Lettera> lettera;
    {
      std::unique_lock b(s.mutex);
      s.sveglia.wait_for(b, std::chrono::milliseconds(250));
      if (s.fermo) break;
      lettera = s.lettera;
    }
    if (!lettera) continue;
    auto guasto = alRiparo([&] {
      // Intervals only: on the monotonic clock.
      const double ora = mondo_.monotono();
      bool mossi = false;
      for (const auto& [ramo, testa] : ramiDi(lettera->documento))
        if (ramoAccettabile(ramo) && s.spinti[ramo] != testa) mossi = true;
      const bool cambiato = !s.pubblicato || !stessoContenuto(*s.pubblicato, lettera->documento) || mossi;
      const bool daLeggere = ora - s.ultimaLettura >= ogniLettura;
      // After a failure the next try comes with the next reading, which tells
      // whether the remote answers at all.
      const bool daPubblicare = s.tentativoFallito ? daLeggere || ora - s.ultimoTentativo >= ogniLettura
                                                   : cambiato || ora - s.ultimaPubblicazione >= ogniPubblicazione;
      if (!daPubblicare && !daLeggere) return;
      auto remoto = remotoDi(s.radice, lettera->tronco, mondo_);
      if (!remoto) {
        voci_.riferisci("squadra-remoto" + chiave, lettera->nome + " è in squadra, ma il suo tronco " + lettera->tronco +
                                                       " non ha un remoto: aggiungilo con git remote add origin URL.");
        s.ultimaLettura = s.ultimoTentativo = ora;
        s.tentativoFallito = true;
        return;
      }
      voci_.dimentica("squadra-remoto" + chiave);
      if (daPubblicare) pubblica(*lettera, *remoto);
      if (daLeggere && !fermato()) leggi(*lettera, *remoto);
    });
    // The thread goes on: the next try waits as after a failed one.
    if (guasto) {
      s.ultimaLettura = s.ultimoTentativo = mondo_.monotono();
      s.tentativoFallito = true;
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
