#include "app/pannello.h"

#include "core/dove.h"
#include "core/json.h"
#include "core/raccoglitore.h"
#include "core/sistema/tempo.h"
#include "tests/supporto/supporto.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

Registro conSessione(const std::string& ramo) {
  Registro r{Sistema::adesso(), {}};
  ProgettoRegistro p{"alfa", "main", true, {}, {}, {}, {}};
  Sessione s;
  s.id = s.ramo = ramo;
  s.cartella = "/p/" + ramo;
  s.radice = "/p/alfa";
  p.sessioni.push_back(s);
  r.progetti["/p/alfa"] = p;
  return r;
}

// The branches of the sessions the page shows for its one project.
std::vector<std::string> rami(const Json& stato) {
  std::vector<std::string> v;
  if (!stato.contains("progetti") || stato["progetti"].empty()) return v;
  for (const auto& s : stato["progetti"][0].value("sessioni", Json::array())) v.push_back(s.value("ramo", ""));
  return v;
}

// The panel shows the registry the pass hands over, as handed, without
// reading back the file the pass has just written; until a pass hands one
// over, it reads the registry's file itself.
TEST(PannelloDato, MostraIlRegistroCheIlPassoGliDa) {
  Supporto::CartellaTemporanea casa;
  setenv("DRUMO_HOME", casa.percorso().c_str(), 1);
  Dove::impostaBase(casa.percorso());
  Supporto::scrivi(casa / "config.json", R"({"progetti": {"/p/alfa": {"guardia": true}}})");
  std::string errore;
  auto pannello = Pannello::avvia(0, errore);
  ASSERT_TRUE(pannello) << errore;
  const std::string indirizzo = pannello->indirizzo();
  httplib::Client cliente("127.0.0.1", pannello->porta());
  cliente.set_read_timeout(10);
  auto stato = [&] {
    auto r = cliente.Get("/stato?t=" + indirizzo.substr(indirizzo.find("?t=") + 3));
    if (!r || r->status != 200) return Json();
    return JsonTesto::analizza(r->body).value_or(Json());
  };

  EXPECT_EQ(stato().value("titolo", ""), "In attesa del primo giro di DrumoApp");
  Raccoglitore::scrivi(conSessione("dal-file"), Dove::registro());
  EXPECT_EQ(rami(stato()), std::vector<std::string>{"dal-file"});

  pannello->aggiorna(std::make_shared<const Registro>(conSessione("dato")));
  EXPECT_EQ(rami(stato()), std::vector<std::string>{"dato"});
  // The file is the pass's to write, and the panel no longer reads it back.
  Raccoglitore::scrivi(conSessione("riletto"), Dove::registro());
  EXPECT_EQ(rami(stato()), std::vector<std::string>{"dato"});
  // Nothing handed over: the registry stays the last one handed.
  pannello->aggiorna(nullptr);
  EXPECT_EQ(rami(stato()), std::vector<std::string>{"dato"});
  pannello.reset();
  unsetenv("DRUMO_HOME");
}

}  // namespace
