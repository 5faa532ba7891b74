#include "tests/supporto/mondo_finto.h"

#include "core/sistema/tempo.h"

#include <algorithm>
#include <chrono>

namespace Supporto {

bool MondoFinto::comincia(const std::vector<std::string>& argomenti, const std::vector<std::string>& parole) {
  return argomenti.size() >= parole.size() && std::equal(parole.begin(), parole.end(), argomenti.begin());
}

void MondoFinto::quando(std::vector<std::string> parole, Regola fai) {
  std::lock_guard blocco(mutex_);
  regole_.insert(regole_.begin(), {std::move(parole), std::move(fai)});
}

void MondoFinto::sospendi(std::vector<std::string> parole) {
  std::lock_guard blocco(mutex_);
  sospese_.push_back(std::move(parole));
}

void MondoFinto::libera() {
  {
    std::lock_guard blocco(mutex_);
    sospese_.clear();
    ++liberate_;
  }
  cambiato_.notify_all();
}

bool MondoFinto::aspettaSospese(size_t quante) {
  std::unique_lock blocco(mutex_);
  return cambiato_.wait_for(blocco, std::chrono::seconds(60), [&] { return sospeseInTutto_ >= quante; });
}

void MondoFinto::sospendiFigli(std::string parola) {
  std::lock_guard blocco(mutex_);
  figliSospesi_.push_back(std::move(parola));
}

void MondoFinto::finisci(int stato) {
  {
    std::lock_guard blocco(mutex_);
    figliSospesi_.clear();
    statoFigli_ = stato;
    ++finiti_;
  }
  cambiato_.notify_all();
}

bool MondoFinto::aspettaFigli(size_t quanti) {
  std::unique_lock blocco(mutex_);
  return cambiato_.wait_for(blocco, std::chrono::seconds(60), [&] { return figliInTutto_ >= quanti; });
}

std::vector<MondoFinto::Chiamata> MondoFinto::chiamate() const {
  std::lock_guard blocco(mutex_);
  return chiamate_;
}

size_t MondoFinto::quante(const std::vector<std::string>& parole) const {
  std::lock_guard blocco(mutex_);
  return size_t(std::count_if(chiamate_.begin(), chiamate_.end(),
                              [&](const Chiamata& c) { return comincia(c.argomenti, parole); }));
}

void MondoFinto::sposta(double secondi) {
  std::lock_guard blocco(mutex_);
  spostato_ += secondi;
}

void MondoFinto::avanza(double secondi) {
  {
    std::lock_guard blocco(mutex_);
    spostato_ += secondi;
    monotono_ += secondi;
  }
  cambiato_.notify_all();
}

double MondoFinto::adesso() {
  std::lock_guard blocco(mutex_);
  return Sistema::adesso() + spostato_;
}

double MondoFinto::monotono() {
  std::lock_guard blocco(mutex_);
  return monotono_;
}

Git::Esito MondoFinto::git(const std::string& cartella, const std::vector<std::string>& argomenti, double limite,
                           bool errori, bool taglia, const std::map<std::string, std::string>& ambiente,
                           const std::function<bool()>& fermato) {
  const Chiamata chiamata{cartella, argomenti, limite};
  std::vector<Regola> daFare;
  {
    std::unique_lock blocco(mutex_);
    chiamate_.push_back(chiamata);
    for (const auto& [parole, fai] : regole_)
      if (comincia(argomenti, parole)) daFare.push_back(fai);
    const bool sospesa = std::any_of(sospese_.begin(), sospese_.end(),
                                     [&](const auto& parole) { return comincia(argomenti, parole); });
    if (sospesa) {
      ++sospeseInTutto_;
      cambiato_.notify_all();
      const double fine = monotono_ + limite;
      const int liberate = liberate_;
      while (liberate_ == liberate) {
        if (monotono_ >= fine) return Git::Esito{false, "", true};
        // The caller's `fermato` may take its own locks: asked with ours released.
        blocco.unlock();
        const bool basta = fermato && fermato();
        blocco.lock();
        if (basta) return Git::Esito{};
        cambiato_.wait_for(blocco, std::chrono::milliseconds(50));
      }
    }
  }
  for (const auto& fai : daFare)
    if (auto risposta = fai(chiamata)) return *risposta;
  return Git::run(cartella, argomenti, limite, errori, taglia, ambiente, fermato);
}

Sistema::Risultato MondoFinto::esegui(const Sistema::Comando& comando) {
  {
    std::unique_lock blocco(mutex_);
    const bool sospeso = std::any_of(figliSospesi_.begin(), figliSospesi_.end(), [&](const std::string& parola) {
      return std::any_of(comando.argomenti.begin(), comando.argomenti.end(),
                         [&](const std::string& a) { return a.find(parola) != std::string::npos; });
    });
    if (sospeso) {
      ++figliInTutto_;
      cambiato_.notify_all();
      const double fine = monotono_ + comando.limite;
      const int finiti = finiti_;
      Sistema::Risultato r;
      r.avviato = true;
      // `fermato` is the caller's and may take its own locks: it is asked
      // with ours released, a few times a second, as the real runner asks it.
      while (true) {
        if (finiti_ != finiti) {
          r.stato = statoFigli_;
          return r;
        }
        if (monotono_ >= fine) {
          r.scaduto = true;
          r.stato = 128 + 9;
          return r;
        }
        blocco.unlock();
        const bool fermato = comando.fermato && comando.fermato();
        blocco.lock();
        if (fermato) {
          r.fermato = true;
          r.stato = 128 + 9;
          return r;
        }
        cambiato_.wait_for(blocco, std::chrono::milliseconds(50));
      }
    }
  }
  return Sistema::esegui(comando);
}

}  // namespace Supporto
