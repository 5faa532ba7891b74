#include "app/pannello_stato.h"

#include <gtest/gtest.h>

namespace {

ProgettoRegistro progetto(const std::string& nome) {
  ProgettoRegistro p{nome, "main", true, {}, {}, {}, {}};
  return p;
}

Sessione sessione(const std::string& ramo, StatoSessione stato, int64_t eta) {
  return Sessione{ramo, ramo, "/w/" + ramo, "/w/" + ramo, stato, eta, {"a.c"}, {}, "", std::nullopt};
}

TEST(PannelloStato, ProgettiNellOrdineDelWidgetEQuelliNonAncoraLetti) {
  FontiPannello f;
  f.adesso = 1000;
  f.registro = Registro{990, {}};
  f.registro->progetti["/p/alfa"] = progetto("alfa");
  f.registro->progetti["/p/Zeta"] = progetto("Zeta");
  f.impostazioni["/p/alfa"] = {};
  f.impostazioni["/p/Zeta"] = {};
  // Watched in config.json, not yet in the registry: listed with its settings.
  f.impostazioni["/q/beta"] = ImpostazioniProgetto{.guardia = true};
  const Json s = statoPannello(f);
  ASSERT_EQ(s["progetti"].size(), 3u);
  EXPECT_EQ(s["progetti"][0]["nome"], "Zeta");  // plain string order, upper case first
  EXPECT_EQ(s["progetti"][1]["nome"], "alfa");
  EXPECT_EQ(s["progetti"][2]["nome"], "beta");
  EXPECT_EQ(s["progetti"][2]["registrato"], false);
  EXPECT_EQ(s["progetti"][2]["guardia"], true);
  EXPECT_EQ(s["acceso"], true);
  EXPECT_EQ(s["titolo"], "0 al lavoro · 0 in attesa");
}

TEST(PannelloStato, EtaEScadenzeInParoleDalMomentoDellaLettura) {
  FontiPannello f;
  f.adesso = 100000;
  f.registro = Registro{100000 - 90, {}};
  ProgettoRegistro p = progetto("negozio");
  p.sessioni = {sessione("uno", StatoSessione::lavora, 40), sessione("due", StatoSessione::daSistemare, 0)};
  p.sessioni[1].scontro = Scontro{"uno", {}};
  p.prenotazioni = {Prenotazione{"uno", {"docs/"}, 100000 - 3600}};
  p.verifica = Verifica{"make test", "fallita", 100000 - 300, "1 test fallito"};
  p.budget = 5;
  p.spesaOggi = 6;
  f.registro->progetti["/p/negozio"] = p;
  f.impostazioni["/p/negozio"] = {};
  f.diario["/p/negozio"] = Json::array({{{"quando", 1}, {"tipo", "unione"}, {"ramo", "uno"}},
                                        {{"quando", 2}, {"tipo", "consegna"}, {"rami", {"uno"}}}});
  const Json n = statoPannello(f)["progetti"][0];
  // The registry was written 90 s ago: a session idle 40 s then is idle 130 s now.
  EXPECT_FALSE(n["sessioni"][0].contains("eta"));
  EXPECT_EQ(n["sessioni"][0]["etaTesto"], "2 minuti fa");
  EXPECT_EQ(n["sessioni"][0]["etichetta"], "al lavoro");
  EXPECT_EQ(n["sessioni"][1]["scontro"]["con"], "uno");
  EXPECT_EQ(n["prenotazioni"][0]["scadeTesto"], "tra 11 ore");
  EXPECT_EQ(n["verifica"]["fallita"], true);
  EXPECT_EQ(n["verifica"]["quandoTesto"], "5 minuti fa");
  EXPECT_EQ(n["oltreBudget"], true);
  EXPECT_EQ(n["colore"], "rosso");
  EXPECT_EQ(n["sommario"], "1 al lavoro · 1 da sistemare · budget superato");
  ASSERT_EQ(n["diario"].size(), 2u);
  EXPECT_EQ(n["diario"][0]["tipo"], "consegna");  // newest first
  EXPECT_EQ(n["verifichePrima"], Json::array());
  EXPECT_EQ(n["sessioni"][0]["aspetta"], nullptr);
}

// The verifications before the last one, newest first, each with its output;
// a journal line of the wrong shape shows empty, and stops nothing.
TEST(PannelloStato, LeVerifichePrimaDellUltima) {
  FontiPannello f;
  f.adesso = 1000;
  f.registro = Registro{1000, {{"/p", progetto("p")}}};
  f.impostazioni["/p"] = {};
  f.verifiche["/p"] = Json::array({
      {{"quando", 100}, {"tipo", "verifica"}, {"ramo", 5}, {"comando", "make"}, {"esito", "fallita"}, {"uscita", "errore 1"}},
      {{"quando", 400}, {"tipo", "verifica"}, {"ramo", "due"}, {"comando", "make"}, {"esito", "riuscita"}, {"uscita", ""}},
      {{"quando", 900}, {"tipo", "verifica"}, {"ramo", "tre"}, {"comando", "make"}, {"esito", "riuscita"}, {"uscita", ""}},
  });
  const Json prima = statoPannello(f)["progetti"][0]["verifichePrima"];
  ASSERT_EQ(prima.size(), 2u);
  EXPECT_EQ(prima[0]["ramo"], "due");
  EXPECT_EQ(prima[0]["quandoTesto"], "10 minuti fa");
  EXPECT_EQ(prima[1]["ramo"], "");
  EXPECT_EQ(prima[1]["fallita"], true);
  EXPECT_EQ(prima[1]["uscita"], "errore 1");
}

// The verifications running show with the branches each holds and since when.
TEST(PannelloStato, LeVerificheInCorso) {
  FontiPannello f;
  f.adesso = 1000;
  f.registro = Registro{1000, {{"/p", progetto("p")}, {"/q", progetto("q")}}};
  f.impostazioni["/p"] = {};
  f.impostazioni["/q"] = {};
  f.inCorso["/p"] = Json::array({
      {{"numero", 1}, {"ramo", "a"}, {"rami", {"a"}}, {"inizio", 880}, {"uscita", "passo 1\n"}},
      {{"numero", 2}, {"ramo", "b"}, {"rami", {"a", "b"}}, {"inizio", 990}, {"uscita", ""}},
      "rotto",  // not an object: skipped
  });
  const Json s = statoPannello(f);
  const Json& p = s["progetti"][0]["inCorso"];
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0]["rami"], Json({"a"}));
  EXPECT_EQ(p[0]["daTesto"], "2 minuti fa");
  EXPECT_EQ(p[0]["uscita"], "passo 1\n");
  EXPECT_EQ(p[1]["rami"], Json({"a", "b"}));
  EXPECT_TRUE(s["progetti"][1]["inCorso"].empty());  // none running
}

// Who waits for the person reaches the page, and the title's count with it.
TEST(PannelloStato, ChiAspettaTe) {
  FontiPannello f;
  f.adesso = 1000;
  ProgettoRegistro p = progetto("p");
  p.sessioni = {sessione("uno", StatoSessione::lavora, 0), sessione("due", StatoSessione::fermo, 0)};
  p.sessioni[1].aspetta = "ha finito il turno";
  f.registro = Registro{1000, {{"/p", p}}};
  const Json s = statoPannello(f);
  EXPECT_EQ(s["aspettanoTe"], 1);
  EXPECT_EQ(s["progetti"][0]["sessioni"][1]["aspetta"], "ha finito il turno");
  EXPECT_EQ(s["progetti"][0]["sommario"], "1 al lavoro · 1 aspetta te");
  EXPECT_EQ(s["titolo"], "1 al lavoro · 0 in attesa · 1 aspetta te");
  // A registry too old says nothing of who waits.
  f.adesso = 2000;
  EXPECT_EQ(statoPannello(f)["aspettanoTe"], 0);
}

TEST(PannelloStato, RegistroVecchioOMancante) {
  FontiPannello f;
  f.adesso = 1000;
  f.impostazioni["/p/a"] = {};
  Json s = statoPannello(f);
  EXPECT_EQ(s["acceso"], false);
  EXPECT_EQ(s["colore"], "spento");
  EXPECT_EQ(s["progetti"][0]["registrato"], false);
  f.registro = Registro{1000 - 121, {}};
  s = statoPannello(f);
  EXPECT_EQ(s["acceso"], false);  // past the guard's two minutes
  EXPECT_EQ(s["aggiornatoTesto"], "2 minuti fa");
}

TEST(PannelloStato, ScadenzeInParole) {
  const std::vector<std::pair<int64_t, std::string>> casi = {
      {0, "tra meno di un minuto"}, {59, "tra meno di un minuto"}, {60, "tra 1 minuto"}, {119, "tra 1 minuto"},
      {120, "tra 2 minuti"},        {3599, "tra 59 minuti"},       {3600, "tra 1 ora"},   {7200, "tra 2 ore"},
      {43200, "tra 12 ore"},
  };
  for (const auto& [secondi, atteso] : casi) {
    SCOPED_TRACE(secondi);
    EXPECT_EQ(traQuanto(secondi), atteso);
  }
}

TEST(PannelloStato, LaSandboxDelProgettoEDiOgniAgente) {
  FontiPannello f;
  f.adesso = 1000;
  f.registro = Registro{990, {}};
  ProgettoRegistro p = progetto("negozio");
  p.sessioni = {sessione("uno", StatoSessione::lavora, 0), sessione("due", StatoSessione::lavora, 0),
                sessione("tre", StatoSessione::lavora, 0)};
  f.registro->progetti["/p/negozio"] = p;
  f.registro->progetti["/p/altro"] = progetto("altro");
  f.impostazioni["/p/negozio"] = {};
  f.impostazioni["/p/altro"] = ImpostazioniProgetto{.sandbox = false};
  f.sandboxQui = true;
  // tre's settings are not Drumo's: nobody knows how its agent runs.
  f.sandbox = {{"/w/uno", true}, {"/w/due", false}};
  const Json s = statoPannello(f);
  // Never set: as the machine allows; set: as the user said.
  EXPECT_EQ(s["progetti"][0]["nome"], "altro");
  EXPECT_EQ(s["progetti"][0]["sandbox"], false);
  const Json& n = s["progetti"][1];
  EXPECT_EQ(n["sandbox"], true);
  EXPECT_EQ(n["sessioni"][0]["sandbox"], true);
  EXPECT_EQ(n["sessioni"][1]["sandbox"], false);
  EXPECT_TRUE(n["sessioni"][2]["sandbox"].is_null());
  f.sandboxQui = false;
  EXPECT_EQ(statoPannello(f)["progetti"][1]["sandbox"], false);
}

}  // namespace
