#include "cli/semaforo.h"

#include "core/dove.h"
#include "core/git.h"
#include "core/impronta.h"
#include "core/json.h"
#include "core/sistema/figlio.h"
#include "core/sistema/file.h"
#include "core/sistema/segnali.h"
#include "core/sistema/tempo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

namespace {

// A semaphore file as read once: its bytes and which file they came from.
using Letto = Sistema::FileLetto;

std::optional<Letto> leggi(const std::string& percorso) { return Sistema::leggiFileConIdentita(percorso); }

bool vivo(int32_t pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

// Takers create and fill the file while holding this lock, and a stale file
// is deleted only under it: so nobody deletes a file in the instant between
// its creation and its content, or a fresh file that replaced the stale one.
std::string lucchetto(const std::string& percorso) { return percorso + ".lock"; }

// Deletes the file only if it is still the one that was read. False when a
// different file (or different content) is there now.
bool cancellaSeUguale(const std::string& percorso, const Letto& visto) {
  Sistema::Blocco blocco(lucchetto(percorso));
  auto ora = leggi(percorso);
  if (!ora) return true;
  if (*ora != visto) return false;
  Sistema::cancella(percorso);
  return true;
}

}  // namespace

namespace Semaforo {

std::string file(const std::string& progetto) {
  return Dove::base() + "/semaforo/" + improntaEsadecimale(progetto) + ".json";
}

std::optional<Lanterna> chi(const std::string& progetto) {
  const std::string percorso = file(progetto);
  // A stale file may be replaced by a live holder while we clear it; then we
  // judge the new one. Bounded, so a file that keeps changing cannot hold us.
  for (int volta = 0; volta < 3; ++volta) {
    auto letto = leggi(percorso);
    if (!letto) return std::nullopt;
    auto lanterna = decodificaLanterna(letto->testo);
    if (lanterna && lanterna->pid > 0 && vivo(lanterna->pid)) return lanterna;
    if (cancellaSeUguale(percorso, *letto)) return std::nullopt;
  }
  return std::nullopt;
}

Presa prendi(const std::string& progetto, const std::string& ramo, const std::string& cosa, int32_t pid, double ora) {
  if (auto l = chi(progetto)) return Presa::occupato(*l);
  const std::string percorso = file(progetto);
  Sistema::creaCartelle(Sistema::cartellaDi(percorso));
  {
    Sistema::Blocco blocco(lucchetto(percorso));
    Sistema::Descrittore fd(open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) {
      // Invalid UTF-8 in the command is replaced, so the record always encodes.
      bool scritto = Sistema::scriviTutto(fd.fd(), JsonTesto::compatto(codifica(Lanterna{ramo, cosa, ora, pid})));
      if (!fd.chiudi()) scritto = false;
      if (scritto) return Presa::presa();
      // A file without its holder would be cleared by the next reader while
      // we ran: give it up and try again later.
      Sistema::cancella(percorso);
    }
  }
  if (auto l = chi(progetto)) return Presa::occupato(*l);
  return Presa::occupato(Lanterna{"", "", ora, 0});
}

void lascia(const std::string& progetto, int32_t pid) {
  const std::string percorso = file(progetto);
  auto letto = leggi(percorso);
  if (!letto) return;
  auto lanterna = decodificaLanterna(letto->testo);
  if (lanterna && lanterna->pid == pid) cancellaSeUguale(percorso, *letto);
}

}  // namespace Semaforo

namespace {

const std::string usoFai = "Uso: drumo fai \"comando da lanciare uno alla volta\"";

void riga(const std::string& testo) {
  std::fwrite(testo.data(), 1, testo.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

enum class Turno { mio, scaduto, interrotto };

Turno aspettaTurno(const std::string& progetto, const std::string& ramo, const std::string& comando, int32_t pid,
                   const Attesa& attesa, const Sistema::Segnali& segnali) {
  auto adesso = attesa.adesso ? attesa.adesso : Sistema::adesso;
  const double inizio = adesso();
  bool avvisato = false;
  for (;;) {
    Presa presa = Semaforo::prendi(progetto, ramo, comando, pid, adesso());
    if (presa.caso == Presa::Caso::presa) {
      if (!segnali.arrivato()) return Turno::mio;
      Semaforo::lascia(progetto, pid);
      return Turno::interrotto;
    }
    if (!avvisato) {
      riga("Drumo: " + presa.chi.ramo + " sta già eseguendo " + presa.chi.cosa + ". Aspetto il mio turno.");
      avvisato = true;
    }
    if (segnali.arrivato()) return Turno::interrotto;
    if (adesso() - inizio > attesa.limite) {
      riga("Drumo: dopo 15 minuti è ancora occupato. Riprova più tardi.");
      return Turno::scaduto;
    }
    if (attesa.dormi) attesa.dormi(attesa.passo);
    else segnali.dormi(attesa.passo);
    if (segnali.arrivato()) return Turno::interrotto;
  }
}

}  // namespace

int32_t fai(const std::string& comando, const Attesa& attesa) {
  if (comando.empty()) {
    riga(usoFai);
    return 1;
  }
  int segnale = 0;
  int32_t stato = 1;
  {
    Sistema::Segnali segnali;
    auto progetto = Git::principaleDa(Git::run(attesa.cartella, {"worktree", "list", "--porcelain"}, 5).out);
    // The branch is whatever git printed, even when it failed.
    const std::string ramo = Git::run(attesa.cartella, {"rev-parse", "--abbrev-ref", "HEAD"}, 5).out;
    const int32_t pid = int32_t(getpid());

    Turno turno = segnali.arrivato() ? Turno::interrotto : Turno::mio;
    if (progetto && turno == Turno::mio) turno = aspettaTurno(*progetto, ramo, comando, pid, attesa, segnali);
    if (turno == Turno::scaduto) return 1;
    if (turno == Turno::interrotto) {
      segnale = segnali.arrivato();
    } else if (auto figlio = Sistema::lancia(attesa.shell, {"-c", comando})) {
      // A Ctrl-C now reaches the command too; we wait for it to end and
      // release after it, whatever it does with the signal.
      stato = Sistema::aspetta(*figlio);
      if (progetto) Semaforo::lascia(*progetto, pid);
    } else {
      riga("Drumo: non sono riuscito a lanciare il comando.");
      if (progetto) Semaforo::lascia(*progetto, pid);
    }
  }
  if (segnale) {
    // Interrupted before the command started: end as the signal would have.
    Sistema::rialza(segnale);
    return 128 + segnale;
  }
  return stato;
}

int32_t fai(const std::string& comando) { return fai(comando, Attesa{}); }
