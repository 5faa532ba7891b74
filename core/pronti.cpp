#include "core/pronti.h"

#include "core/dove.h"
#include "core/raccoglitore.h"

#include <algorithm>
#include <utility>

namespace Pronti {

Dove::Cambio dichiara(const std::string& progetto, const std::string& ramo, const std::string& nota, double quando,
                      const std::string& testa) {
  return Dove::cambiaJSON(Dove::pronti(), [&](Json& tutto) {
    Json& dichiarazioni = tutto[progetto];
    if (!dichiarazioni.is_object()) dichiarazioni = Json::object();
    Json voce{{"nota", nota}, {"quando", quando}};
    if (!testa.empty()) voce["testa"] = testa;
    dichiarazioni[ramo] = std::move(voce);
    return true;
  });
}

std::optional<std::string> testaDichiarata(const Json& dichiarazioni, const std::string& ramo) {
  if (!dichiarazioni.is_object()) return std::nullopt;
  auto d = dichiarazioni.find(ramo);
  if (d == dichiarazioni.end() || !d->is_object()) return std::nullopt;
  auto t = d->find("testa");
  return t != d->end() && t->is_string() ? t->get<std::string>() : std::string();
}

Dove::Cambio annulla(const std::string& progetto, const std::string& ramo) {
  return Dove::cambiaJSON(Dove::pronti(), [&](Json& tutto) {
    auto it = tutto.find(progetto);
    if (it == tutto.end() || !it->is_object()) return false;
    it->erase(ramo);
    return true;
  });
}

std::vector<std::string> ordineDi(const Json& dichiarazioni) {
  std::vector<std::pair<double, std::string>> rami;
  if (dichiarazioni.is_object()) {
    for (auto it = dichiarazioni.begin(); it != dichiarazioni.end(); ++it) {
      double quando = 0;
      if (it->is_object()) {
        auto q = it->find("quando");
        if (q != it->end() && q->is_number()) quando = q->get<double>();
      }
      rami.emplace_back(quando, it.key());
    }
  }
  std::sort(rami.begin(), rami.end());
  std::vector<std::string> nomi;
  nomi.reserve(rami.size());
  for (auto& [quando, nome] : rami) nomi.push_back(std::move(nome));
  return nomi;
}

std::string testaDi(const Json& dichiarazioni, const std::string& ramo) {
  if (!dichiarazioni.is_object()) return "";
  auto d = dichiarazioni.find(ramo);
  if (d == dichiarazioni.end() || !d->is_object()) return "";
  auto t = d->find("testa");
  return t != d->end() && t->is_string() ? t->get<std::string>() : "";
}

std::vector<std::string> ordine(const std::string& progetto) {
  Json tutto = Dove::leggiJSON(Dove::pronti());
  auto it = tutto.find(progetto);
  return it == tutto.end() ? std::vector<std::string>{} : ordineDi(*it);
}

}  // namespace Pronti

namespace Raccoglitore {

std::map<std::string, std::string> pronti(const std::string& progetto) {
  Json tutto = Dove::leggiJSON(Dove::pronti());
  auto it = tutto.find(progetto);
  return it == tutto.end() ? std::map<std::string, std::string>{} : prontiDi(*it);
}

std::map<std::string, std::string> prontiDi(const Json& dichiarazioni) {
  std::map<std::string, std::string> note;
  if (!dichiarazioni.is_object()) return note;
  for (auto d = dichiarazioni.begin(); d != dichiarazioni.end(); ++d) {
    if (!d->is_object()) continue;
    auto nota = d->find("nota");
    if (nota != d->end() && nota->is_string()) note[d.key()] = nota->get<std::string>();
  }
  return note;
}

}  // namespace Raccoglitore
