#include "app/verifica.h"

#include "app/unione.h"
#include "core/sistema/descrittore.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/processo.h"

#include <chrono>
#include <vector>

namespace Verifiche {

std::vector<std::string> conGuardiano(const std::string& comando) {
  // fd 3 is the pipe, kept by the watcher alone, which writes nothing where
  // the command's output goes; the command then takes the shell's place, so
  // it is the child we started, with its process id and status.
  static const std::string guardiano =
      "exec 3<&0 </dev/null\n"
      "{ read _ <&3; kill -KILL 0; } >/dev/null 2>&1 &\n"
      "exec 3<&-\n"
      "exec /bin/sh -c \"$1\"\n";
  return {"/bin/sh", "-c", guardiano, "drumo-verifica", comando};
}

void aggiungi(std::string& testo, std::string_view pezzo, size_t massimo) {
  if (pezzo.size() >= massimo) {
    testo.assign(pezzo.substr(pezzo.size() - massimo));
    return;
  }
  testo.append(pezzo);
  // Cut by halves of the bound, so that a steady output is not moved on every piece.
  if (testo.size() > massimo + massimo / 2) testo.erase(0, testo.size() - massimo);
}

}  // namespace Verifiche

VerificaInCorso::VerificaInCorso(const std::string& comando, const std::string& cartella, double limite,
                                 Mondo& mondo)
    : mondo_(mondo) {
  filo_ = std::thread([this, comando, cartella, limite] { corri(comando, cartella, limite); });
}

VerificaInCorso::~VerificaInCorso() {
  ferma();
  if (filo_.joinable()) filo_.join();
}

void VerificaInCorso::ferma() { ferma_ = true; }

bool VerificaInCorso::finita() const {
  std::lock_guard blocco(mutex_);
  return finita_;
}

bool VerificaInCorso::aspetta(double secondi) const {
  std::unique_lock blocco(mutex_);
  return cambiato_.wait_for(blocco, std::chrono::duration<double>(secondi), [&] { return finita_; });
}

std::string VerificaInCorso::uscita() const {
  std::lock_guard blocco(mutex_);
  return Unione::coda(coda_, tenuti);
}

VerificaInCorso::Fine VerificaInCorso::fine() {
  std::unique_lock blocco(mutex_);
  cambiato_.wait(blocco, [&] { return finita_; });
  return fine_;
}

void VerificaInCorso::corri(std::string comando, std::string cartella, double limite) {
  // The pipe's write end stays here, closed on exec, so no other child holds
  // it: it ends when this object is done with it, or when DrumoApp dies.
  int tubo[2] = {-1, -1};
  const bool conTubo = Piattaforma::tubo(tubo);
  Sistema::Descrittore lettura(tubo[0]), scrittura(tubo[1]);

  Sistema::Comando c;
  c.argomenti = conTubo ? Verifiche::conGuardiano(comando) : std::vector<std::string>{"/bin/sh", "-c", comando};
  c.cartella = cartella;
  c.ingressoNullo = true;
  c.ingresso = conTubo ? lettura.fd() : -1;
  c.limite = limite;
  c.fermato = [this] { return ferma_.load(); };
  c.ricevuto = [this](std::string_view pezzo) {
    std::lock_guard blocco(mutex_);
    Verifiche::aggiungi(coda_, pezzo, tenuti);
  };
  const double inizio = mondo_.monotono();
  auto r = mondo_.esegui(c);
  Fine f;
  f.durata = mondo_.monotono() - inizio;
  // Stopped by us, or with everything when DrumoApp stops at once.
  f.fermata = r.fermato || r.interrotto;
  f.scaduta = r.scaduto;
  f.stato = r.stato;
  f.riuscita = r.avviato && !r.scaduto && !r.fermato && r.stato == 0;
  std::lock_guard blocco(mutex_);
  f.uscita = Unione::coda(coda_, tenuti);
  fine_ = std::move(f);
  finita_ = true;
  cambiato_.notify_all();
}
