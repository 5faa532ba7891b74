#include "app/squadra.h"

#include "app/decisioni.h"
#include "cli/vigile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Squadra;

Sessione locale(const std::string& ramo, std::vector<std::string> file, int64_t eta = 3) {
  Sessione s;
  s.id = "/p/" + ramo;
  s.ramo = ramo;
  s.cartella = s.radice = "/p-wt/" + ramo;
  s.eta = eta;
  s.file = std::move(file);
  s.testa = "t-" + ramo;
  return s;
}

ProgettoRegistro voceLocale() {
  ProgettoRegistro p{"p", "main", true, {}, {}, {}, {}};
  p.sessioni = {locale("agente-1", {"a.c"}), locale("main", {}), locale("agente-1", {"a.c"})};
  p.prenotazioni = {{"agente-1", {"riservato.c"}, 900}};
  return p;
}

Documento compagno(const std::string& macchina, double quando, std::vector<SessioneCompagna> sessioni,
                   std::vector<Prenotazione> prenotazioni = {}) {
  return {macchina, quando, std::move(sessioni), std::move(prenotazioni)};
}

TEST(Squadra, NomeDellaMacchina) {
  struct Caso {
    const char* variabile;
    std::string host;
    std::string nome;  // "" when refused
  };
  const std::string lungo(65, 'a');
  const std::vector<Caso> casi = {
      {nullptr, "ufficio", "ufficio"},
      {nullptr, "ufficio.local", "ufficio"},         // a macOS host name keeps its first label
      {"", "casa", "casa"},                           // an empty variable counts as unset
      {"Mac_di-Anna2", "ufficio", "Mac_di-Anna2"},    // the variable wins over the host name
      {"mac di anna", "ufficio", ""},                 // a space would break the ref name
      {"anna/mac", "ufficio", ""},                    // a slash would nest refs
      {"caffè", "ufficio", ""},                       // letters are ASCII letters
      {nullptr, "", ""},                              // no host name at all
      {nullptr, ".local", ""},                        // nothing before the dot
      {lungo.c_str(), "ufficio", ""},                 // too long for a name
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(std::string(c.variabile ? c.variabile : "(unset)") + " / " + c.host);
    const Macchina m = macchinaDa(c.variabile, c.host);
    EXPECT_EQ(m.nome, c.nome);
    EXPECT_EQ(m.errore.empty(), !c.nome.empty());
  }
  EXPECT_EQ(macchinaDa("a b", "x").errore,
            "DRUMO_MACCHINA=\"a b\" non va bene come nome della macchina: usa solo lettere, cifre, - e _ (al più 64).");
}

TEST(Squadra, IlDocumentoPortaSoloCioCheÈLocale) {
  ProgettoRegistro p = voceLocale();
  Sessione altrui = locale("agente-9", {"z.c"});
  altrui.remoto = "casa";
  p.sessioni.push_back(altrui);
  p.sessioni.push_back(locale("HEAD", {"x.c"}));
  const Documento d = documento("ufficio", 1000, p);
  EXPECT_EQ(d.macchina, "ufficio");
  EXPECT_EQ(d.quando, 1000);
  // Neither the trunk, nor a detached folder, nor a teammate's session, and
  // one entry for a branch checked out twice.
  ASSERT_EQ(d.sessioni.size(), 1u);
  EXPECT_EQ(d.sessioni[0], (SessioneCompagna{"agente-1", StatoSessione::lavora, {"a.c"}, "", 3, "t-agente-1"}));
  EXPECT_EQ(d.prenotazioni, p.prenotazioni);
}

TEST(Squadra, TestoAndataERitorno) {
  const Documento d = compagno("casa", 1767085200.25,
                               {{"agente-3", StatoSessione::pronto, {"src/è.c", "b c.md"}, "la nota \"citata\"", 42,
                                 "abc"}},
                               {{"agente-3", {"Docs/"}, 1767085100.5}});
  const std::string t = codifica(d);
  EXPECT_EQ(t.find('\n'), std::string::npos);
  EXPECT_NE(t.find("\"versione\":1"), std::string::npos);
  const Lettura l = decodifica(t, "casa");
  ASSERT_TRUE(l.documento) << l.errore;
  EXPECT_EQ(*l.documento, d);
}

TEST(Squadra, DocumentiCheNonSiLeggono) {
  const std::string buono =
      R"({"versione":1,"macchina":"casa","quando":5,"sessioni":[{"ramo":"a","stato":"lavora","file":[],"nota":"","eta":1,"testa":""}],"prenotazioni":[]})";
  ASSERT_TRUE(decodifica(buono, "casa").documento);
  struct Caso {
    std::string testo;
    std::string macchina;
    const char* commento;
  };
  auto sessione = [](const std::string& dentro) {
    return R"({"versione":1,"macchina":"casa","quando":5,"sessioni":[)" + dentro + R"(],"prenotazioni":[]})";
  };
  const std::vector<Caso> casi = {
      {"", "casa", "empty blob"},
      {"{\"versione\":1", "casa", "truncated text"},
      {"[1,2]", "casa", "not an object"},
      {buono, "ufficio", "under another machine's ref: a copied or forged document"},
      {R"({"versione":2,"macchina":"casa","quando":5,"sessioni":[],"prenotazioni":[]})", "casa", "a newer format"},
      {R"({"versione":"1","macchina":"casa","quando":5,"sessioni":[],"prenotazioni":[]})", "casa",
       "version as text"},
      {R"({"versione":1,"macchina":"casa","sessioni":[],"prenotazioni":[]})", "casa", "no quando"},
      {R"({"versione":1,"macchina":"casa","quando":5,"sessioni":{},"prenotazioni":[]})", "casa",
       "sessions not a list"},
      {sessione(R"({"ramo":"a","stato":"Lavora","file":[],"nota":"","eta":1,"testa":""})"), "casa",
       "a state in the wrong case"},
      {sessione(R"({"ramo":"a","stato":"lavora","file":[3],"nota":"","eta":1,"testa":""})"), "casa",
       "a file that is not text"},
      {sessione(R"({"ramo":"a","stato":"lavora","file":[],"nota":"","eta":1.5,"testa":""})"), "casa",
       "a fractional age"},
      {sessione(R"({"ramo":"a","stato":"lavora","file":[],"nota":"","eta":-1,"testa":""})"), "casa",
       "a negative age"},
      {sessione(R"({"ramo":"a:b","stato":"lavora","file":[],"nota":"","eta":1,"testa":""})"), "casa",
       "a branch that would change a refspec"},
      {sessione(R"({"ramo":"--upload-pack=x","stato":"lavora","file":[],"nota":"","eta":1,"testa":""})"), "casa",
       "a branch that reads as an option"},
      {sessione(R"({"stato":"lavora","file":[],"nota":"","eta":1,"testa":""})"), "casa", "no branch"},
      {R"({"versione":1,"macchina":"casa","quando":5,"sessioni":[],"prenotazioni":[{"ramo":"a","file":"x","quando":1}]})",
       "casa", "reserved files not a list"},
      {std::string(massimoDocumento + 1, ' '), "casa", "larger than 1 MiB"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.commento);
    const Lettura l = decodifica(c.testo, c.macchina);
    EXPECT_FALSE(l.documento);
    EXPECT_FALSE(l.errore.empty());
  }
}

TEST(Squadra, CambiaQuandoCambiaQualcosaOltreAlTempo) {
  const Documento a = compagno("casa", 10, {{"x", StatoSessione::lavora, {"a"}, "", 1, "t"}});
  Documento b = a;
  b.quando = 70;
  b.sessioni[0].eta = 20;
  EXPECT_TRUE(stessoContenuto(a, b));  // only time went by
  b.sessioni[0].stato = StatoSessione::fermo;
  EXPECT_FALSE(stessoContenuto(a, b));
  b = a;
  b.sessioni[0].testa = "u";  // a new commit
  EXPECT_FALSE(stessoContenuto(a, b));
  b = a;
  b.prenotazioni.push_back({"x", {"f"}, 5});
  EXPECT_FALSE(stessoContenuto(a, b));
}

TEST(Squadra, ICompagniEntranoNellaVoce) {
  const double ora = 10000;
  ProgettoRegistro p = voceLocale();
  const std::vector<Documento> documenti = {
      compagno("ufficio", ora - 5, {{"agente-7", StatoSessione::lavora, {"mio.c"}, "", 1, "t7"}}),  // our own name
      compagno("zeta", ora - 20,
               {{"agente-3", StatoSessione::lavora, {"z.c"}, "", 1, "tz"},          // also casa's: casa comes first
                {"agente-5", StatoSessione::fermo, {"a.c"}, "", 30, "t5"}}),
      compagno("casa", ora - 40,
               {{"agente-3", StatoSessione::lavora, {"a.c", "b.c"}, "nota", 10, "t3"},
                {"agente-1", StatoSessione::lavora, {"x.c"}, "", 1, "t1"}},  // the local branch wins
               {{"agente-3", {"Docs/"}, ora - 50},
                {"agente-1", {"y.c"}, ora - 50},          // a local branch's reservation stays local
                {"agente-4", {"vecchio.c"}, ora - 43201}}),  // expired on the way
      compagno("vecchia", ora - vitaDocumento, {{"agente-8", StatoSessione::lavora, {"a.c"}, "", 1, "t8"}}),
      compagno("futura", ora + 5, {{"agente-6", StatoSessione::lavora, {}, "", 4, "t6"}}),  // a clock ahead
      // Beyond the guard's five seconds it would live until then.
      compagno("lontana", ora + 6, {{"agente-10", StatoSessione::lavora, {"a.c"}, "", 4, "t10"}}),
      // No Drumo publishes the trunk or the collection.
      compagno("finta", ora - 5, {{"main", StatoSessione::lavora, {"a.c"}, "", 1, "tm"}}),
  };
  const RamiDoppi doppi = unisci(p, documenti, "ufficio", ora);
  EXPECT_EQ(doppi, (RamiDoppi{{"casa", {"agente-1"}}, {"zeta", {"agente-3"}}}));

  std::vector<std::string> rami;
  for (const auto& s : p.sessioni) rami.push_back(s.ramo + "@" + s.remoto);
  EXPECT_EQ(rami, (std::vector<std::string>{"agente-1@", "main@", "agente-1@", "agente-3@casa", "agente-6@futura",
                                            "agente-5@zeta"}));
  const Sessione& tre = p.sessioni[3];
  EXPECT_EQ(tre.eta, 50);  // its own age plus the document's
  EXPECT_EQ(tre.nota, "nota");
  EXPECT_EQ(tre.testa, "t3");
  EXPECT_TRUE(tre.sporchi.empty());
  EXPECT_EQ(tre.cartella, "casa:agente-3");
  EXPECT_EQ(p.sessioni[4].eta, 4);  // a document from the future is as old as its sessions
  EXPECT_EQ(p.prenotazioni, (std::vector<Prenotazione>{{"agente-1", {"riservato.c"}, 900}, {"agente-3", {"Docs/"}, ora - 50}}));
  // a.c is changed by the local agent-1 and by two teammates.
  ASSERT_EQ(p.sovrapposizioni.size(), 1u);
  EXPECT_EQ(p.sovrapposizioni[0], (Sovrapposizione{"a.c", {"agente-1", "agente-3", "agente-5"}}));
}

// The joined entry through the guard itself: what the agents on this machine
// are told of a teammate's work.
TEST(Squadra, SoloCioCheUnCompagnoPotevaMandare) {
  const double ora = 10000;
  auto documento = [&](double quando, std::vector<SessioneCompagna> sessioni, std::vector<Prenotazione> prenotazioni) {
    return compagno("casa", quando, std::move(sessioni), std::move(prenotazioni));
  };
  const SessioneCompagna buona{"agente-3", StatoSessione::lavora, {"a.c"}, "", 1, "t3"};
  struct Caso {
    const char* nome;
    Documento documento;
    std::string perche;
  };
  const std::vector<Caso> casi = {
      {"un documento qualunque", documento(ora - 30, {buona}, {{"agente-3", {"b.c"}, ora - 30}}), ""},
      {"cinque secondi avanti", documento(ora + 5, {buona}, {{"agente-3", {"b.c"}, ora + 5}}), ""},
      {"dieci anni avanti", documento(ora + 315360000, {buona}, {}), "è datato più di 5 secondi nel futuro"},
      {"una prenotazione avanti", documento(ora, {buona}, {{"agente-3", {"b.c"}, ora + 6}}),
       "ha una prenotazione datata più di 5 secondi nel futuro"},
      {"una sessione sul tronco", documento(ora, {buona, {"main", StatoSessione::lavora, {}, "", 1, "t"}}, {}),
       "ha una sessione sul ramo main, che nessun Drumo pubblica"},
      {"una sessione sulla raccolta",
       documento(ora, {{"drumo/raccolta", StatoSessione::lavora, {}, "", 1, "t"}}, {}),
       "ha una sessione sul ramo drumo/raccolta, che nessun Drumo pubblica"},
      {"una prenotazione del tronco", documento(ora, {}, {{"main", {"src/b.c"}, ora}}),
       "ha una prenotazione del ramo main, che nessun Drumo pubblica"},
      {"una prenotazione della raccolta", documento(ora, {}, {{"drumo/raccolta", {"src/b.c"}, ora}}),
       "ha una prenotazione del ramo drumo/raccolta, che nessun Drumo pubblica"},
      // master is a branch like any other where the trunk is main.
      {"master dove il tronco è main", documento(ora, {{"master", StatoSessione::lavora, {}, "", 1, "t"}}, {}), ""},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(scartato(c.documento, "main", ora), c.perche);
    ProgettoRegistro p = voceLocale();
    const size_t sessioni = p.sessioni.size(), prenotazioni = p.prenotazioni.size();
    unisci(p, {c.documento}, "ufficio", ora);
    EXPECT_EQ(p.sessioni.size() > sessioni || p.prenotazioni.size() > prenotazioni, c.perche.empty());
  }
}

TEST(Squadra, LaGuardiaVedeICompagni) {
  const double ora = 10000;
  ProgettoRegistro p = voceLocale();
  p.sessioni = {locale("agente-1", {})};
  unisci(p,
         {compagno("casa", ora - 60, {{"agente-3", StatoSessione::lavora, {"src/a.c"}, "", 60, "t3"}},
                   {{"agente-3", {"Docs/"}, ora - 60}})},
         "ufficio", ora);
  Registro r{ora, {{"/p", p}}};
  auto scrive = [&](const std::string& file) {
    return Vigile::decidi(EventoHook{"PreToolUse", "/p-wt/agente-1", "Edit", "/p-wt/agente-1/" + file, ""}, r, ora,
                          "\"/bin/drumo\"");
  };
  EXPECT_EQ(scrive("Docs/guida.md"),
            Risposta::blocca("Drumo: Docs/guida.md è prenotato dal ramo agente-3. Lavora su altri file, oppure chiedi a "
                             "chi usa Drumo di liberarlo."));
  EXPECT_EQ(scrive("src/a.c"),
            Risposta::contesto("Drumo: il file src/a.c è già stato modificato dal ramo agente-3 (al lavoro, 2 minuti "
                               "fa, su casa). Prima di cambiarlo guarda cosa ha fatto: git fetch, poi git diff "
                               "main...origin/agente-3 -- \"src/a.c\""));
  // A teammate's session is never the session of a folder here.
  auto trovato = Vigile::progetto("/p-wt/agente-3/x", r);
  EXPECT_FALSE(trovato);
  trovato = Vigile::progetto("/p/x", r);
  ASSERT_TRUE(trovato);
  EXPECT_FALSE(trovato->sessione);
}

TEST(Squadra, EsitiDelPush) {
  const std::string uscita =
      "To git://127.0.0.1:9/r.git\n"
      "+\t3f2a:refs/drumo/squadra/casa\t1111...3f2a (forced update)\n"
      "*\trefs/heads/agente-1:refs/heads/agente-1\t[new branch]\n"
      " \trefs/heads/a:refs/heads/a\t1..2\n"
      "=\trefs/heads/fermo:refs/heads/fermo\t[up to date]\n"
      "!\trefs/heads/agente-2:refs/heads/agente-2\t[rejected] (non-fast-forward)\n"
      "Done\n";
  auto e = esitiPush(uscita);
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0], (EsitoRef{"refs/drumo/squadra/casa", true, "1111...3f2a (forced update)"}));
  EXPECT_EQ(e[1], (EsitoRef{"refs/heads/agente-1", true, "[new branch]"}));
  EXPECT_EQ(e[2], (EsitoRef{"refs/heads/a", true, "1..2"}));
  EXPECT_EQ(e[3], (EsitoRef{"refs/heads/fermo", true, "[up to date]"}));
  EXPECT_EQ(e[4], (EsitoRef{"refs/heads/agente-2", false, "[rejected] (non-fast-forward)"}));
  EXPECT_TRUE(esitiPush("fatal: unable to connect\n").empty());
}

TEST(Squadra, IlFileDelDocumento) {
  const std::string id = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(fileDocumento("100644 blob " + id + "     321\tsquadra.json\n"), (FileDocumento{id, 321}));
  struct Caso {
    std::string elenco;
    const char* commento;
  };
  const std::vector<Caso> casi = {
      {"", "an empty tree"},
      {"100644 blob " + id + " 3\taltro.json\n", "another file's name"},
      {"040000 tree " + id + " -\tsquadra.json\n", "a folder of that name"},
      {"120000 blob " + id + " 3\tsquadra.json\n", "a symbolic link"},
      {"100644 blob " + id + " 3\tsquadra.json\n100644 blob " + id + " 3\tb\n", "a second file beside it"},
      {"100644 blob " + id + " tre\tsquadra.json\n", "a size that is no number"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.commento);
    EXPECT_FALSE(fileDocumento(c.elenco));
  }
}

// The pass's decisions in team mode: the teammates join the entry only while
// the guard and team mode are on and the machine has a name, and this
// machine's document never carries them.
TEST(Squadra, LeDecisioniDelPasso) {
  const double ora = 10000;
  IstantaneaProgetto base;
  base.radice = "/p";
  base.ora = ora;
  base.raccolto = ProgettoRegistro{"p", "main", true, {locale("agente-1", {"a.c"})}, {}, {}, {}};
  base.macchina = "ufficio";
  base.compagni = {compagno("casa", ora - 10,
                            {{"agente-2", StatoSessione::lavora, {"a.c"}, "", 1, "t2"},
                             {"agente-4", StatoSessione::lavora, {"b.c"}, "", 1, "t4"}}),
                   compagno("zeta", ora - 10, {{"agente-5", StatoSessione::lavora, {"b.c"}, "", 1, "t5"}})};
  base.impostazioni.guardia = base.impostazioni.squadra = true;

  struct Caso {
    const char* commento;
    std::function<void(IstantaneaProgetto&)> cambia;
    bool inSquadra;
  };
  const std::vector<Caso> casi = {
      {"team mode on", [](IstantaneaProgetto&) {}, true},
      {"team mode off: documents still held are not shown",
       [](IstantaneaProgetto& i) { i.impostazioni.squadra = false; }, false},
      {"guard off: nothing to share", [](IstantaneaProgetto& i) { i.impostazioni.guardia = false; }, false},
      {"no valid machine name", [](IstantaneaProgetto& i) { i.macchina = ""; }, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.commento);
    IstantaneaProgetto ist = base;
    c.cambia(ist);
    const Decisioni::Decisione d = Decisioni::decidi(ist);
    EXPECT_EQ(d.voce.sessioni.size(), c.inSquadra ? 4u : 1u);
    EXPECT_EQ(Decisioni::voceSenzaPrevisti(ist).sessioni.size(), d.voce.sessioni.size());
    EXPECT_EQ(d.documento.has_value(), c.inSquadra);
    if (d.documento) {
      ASSERT_EQ(d.documento->sessioni.size(), 1u);
      EXPECT_EQ(d.documento->sessioni[0].ramo, "agente-1");
      EXPECT_EQ(d.documento->quando, ora);
    }
    // A local branch pairs with a teammate's; two teammates' do not pair here.
    std::vector<std::string> coppie;
    for (const auto& k : Decisioni::coppie(d.voce)) coppie.push_back(k.ramoA + "+" + k.ramoB);
    EXPECT_EQ(coppie, c.inSquadra ? std::vector<std::string>{"agente-1+agente-2"} : std::vector<std::string>{});
  }
}

}  // namespace
