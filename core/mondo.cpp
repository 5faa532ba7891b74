#include "core/mondo.h"

#include "core/sistema/tempo.h"

namespace {

class Reale final : public Mondo {
public:
  Git::Esito git(const std::string& cartella, const std::vector<std::string>& argomenti, double limite, bool errori,
                 bool taglia, const std::map<std::string, std::string>& ambiente,
                 const std::function<bool()>& fermato) override {
    return Git::run(cartella, argomenti, limite, errori, taglia, ambiente, fermato);
  }
  Sistema::Risultato esegui(const Sistema::Comando& comando) override { return Sistema::esegui(comando); }
  double adesso() override { return Sistema::adesso(); }
  double monotono() override { return Sistema::monotono(); }
};

}  // namespace

Mondo& mondoReale() {
  static Reale reale;
  return reale;
}
