#include "app/impostazioni_agente.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace ImpostazioniAgente;

const std::string drumo = "/opt/Drumo/Helpers/drumo";

Json comando(const std::string& programma) {
  return {{"type", "command"}, {"command", programma}, {"args", {"hook"}}};
}

// How many of the event's commands run drumo.
int diDrumoIn(const Json& o, const std::string& evento) {
  int n = 0;
  for (const auto& gruppo : o["hooks"][evento])
    for (const auto& c : gruppo["hooks"]) n += diDrumo(c);
  return n;
}

TEST(ImpostazioniAgente, RiconosceDrumoDalProgrammaCheLancia) {
  struct Caso {
    Json voce;
    bool atteso;
  };
  const std::vector<Caso> casi = {
      {comando(drumo), true},
      {comando("drumo"), true},  // found on PATH
      // The one-line form of older installs, quoted or not.
      {{{"type", "command"}, {"command", "\"/vecchio posto/drumo\" hook"}}, true},
      {{{"type", "command"}, {"command", "/usr/bin/drumo hook"}}, true},
      {{{"type", "command"}, {"command", "'/a b/drumo' mcp"}}, true},
      // A program whose name only starts like ours is the user's.
      {comando("/usr/bin/drumo-lint"), false},
      {{{"type", "command"}, {"command", "drumolint --x"}}, false},
      // In the exec form the whole command is the program, spaces and all.
      {{{"type", "command"}, {"command", "/usr/bin/drumo hook"}, {"args", Json::array()}}, false},
      // A shell line that merely mentions drumo later is not drumo.
      {{{"type", "command"}, {"command", "echo drumo"}}, false},
      {{{"type", "command"}}, false},
      {"drumo", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.voce.dump());
    EXPECT_EQ(diDrumo(c.voce), c.atteso);
  }
}

TEST(ImpostazioniAgente, SenzaFileScriveSoloLeSue) {
  auto f = unisciImpostazioni(std::nullopt, drumo);
  ASSERT_TRUE(f.json);
  EXPECT_EQ(*f.json, impostazioni(drumo));
  auto m = unisciMcp(std::nullopt, drumo);
  ASSERT_TRUE(m.json);
  EXPECT_EQ(*m.json, Json({{"mcpServers", {{"drumo", {{"type", "stdio"}, {"command", drumo}, {"args", {"mcp"}}}}}}}));
  // A blank file holds nothing to lose.
  EXPECT_EQ(unisciImpostazioni(" \n", drumo).json, impostazioni(drumo));
}

TEST(ImpostazioniAgente, TieneQuelloDellUtenteESostituisceIlSuo) {
  const Json esistente = {
      {"model", "grande"},
      {"permissions", {{"allow", {"Bash(make:*)"}}}},
      {"enabledMcpjsonServers", {"altro"}},
      {"hooks",
       {{"PreToolUse",
         {// The user's own group, with a stale drumo of an older install beside the user's command.
          {{"matcher", "Bash"}, {"hooks", {comando("/usr/bin/mio-controllo"), comando("/vecchio/drumo")}}},
          // A group that held only the old drumo, in the one-line form.
          {{"matcher", "Edit"}, {"hooks", {{{"type", "command"}, {"command", "\"/vecchio/drumo\" hook"}}}}}}},
        // An event Drumo no longer uses, left with nothing but drumo: it goes.
        {"PostToolUse", {{{"hooks", {comando("/vecchio/drumo")}}}}},
        {"Notification", {{{"hooks", {comando("/usr/bin/avvisa")}}}}}}}};
  auto f = unisciImpostazioni(esistente.dump(), drumo);
  ASSERT_TRUE(f.json) << f.motivo;
  const Json& o = *f.json;
  EXPECT_EQ(o["model"], "grande");
  // The user's rule stays first; Drumo's follow.
  Json consentiti = Json::array({"Bash(make:*)"});
  for (const auto& r : permessi(drumo)) consentiti.push_back(r);
  EXPECT_EQ(o["permissions"], Json({{"allow", consentiti}}));
  EXPECT_EQ(o["enabledMcpjsonServers"], Json({"altro", "drumo"}));
  // The user's own command on an event Drumo listens to stays, before Drumo's.
  EXPECT_EQ(o["hooks"]["Notification"],
            Json::array({{{"hooks", {comando("/usr/bin/avvisa")}}}, {{"hooks", {comando(drumo)}}}}));
  EXPECT_FALSE(o["hooks"].contains("PostToolUse"));
  const Json atteso = Json::array({{{"matcher", "Bash"}, {"hooks", {comando("/usr/bin/mio-controllo")}}},
                                   {{"matcher", strumenti}, {"hooks", {comando(drumo)}}}});
  EXPECT_EQ(o["hooks"]["PreToolUse"], atteso);
  for (const auto& evento : {"SessionStart", "PreToolUse", "Stop", "Notification", "UserPromptSubmit"}) {
    SCOPED_TRACE(evento);
    EXPECT_EQ(diDrumoIn(o, evento), 1);
  }
  // A second run changes nothing: Drumo's entries are never doubled.
  auto ancora = unisciImpostazioni(o.dump(), drumo);
  ASSERT_TRUE(ancora.json);
  EXPECT_EQ(*ancora.json, o);
}

TEST(ImpostazioniAgente, IPermessiDiDrumo) {
  EXPECT_EQ(permessi(drumo),
            (std::vector<std::string>{"mcp__drumo__drumo_stato", "mcp__drumo__drumo_file", "mcp__drumo__drumo_pronto",
                                      "mcp__drumo__drumo_prenota", "mcp__drumo__drumo_libera",
                                      "mcp__drumo__drumo_annulla", "Bash(\"/opt/Drumo/Helpers/drumo\" pronto:*)",
                                      "Bash(/opt/Drumo/Helpers/drumo pronto:*)",
                                      "Bash(\"/opt/Drumo/Helpers/drumo\" annulla:*)",
                                      "Bash(/opt/Drumo/Helpers/drumo annulla:*)",
                                      "Bash(\"/opt/Drumo/Helpers/drumo\" prenota:*)",
                                      "Bash(/opt/Drumo/Helpers/drumo prenota:*)",
                                      "Bash(\"/opt/Drumo/Helpers/drumo\" libera:*)",
                                      "Bash(/opt/Drumo/Helpers/drumo libera:*)",
                                      "Bash(\"/opt/Drumo/Helpers/drumo\" fai:*)", "Bash(/opt/Drumo/Helpers/drumo fai:*)"}));
  // A path with a blank is written quoted only: bare it would be two words.
  for (const auto& r : permessi("/a b/drumo"))
    EXPECT_TRUE(r.starts_with("mcp__") || r.starts_with("Bash(\"/a b/drumo\" ")) << r;

  struct Caso {
    const char* regola;
    bool nostra;
  };
  const std::vector<Caso> casi = {
      {"mcp__drumo__drumo_stato", true},
      {"mcp__drumo__drumo_vecchio", true},  // a tool of an earlier install
      {"Bash(\"/vecchio posto/drumo\" pronto:*)", true},
      {"Bash(/usr/bin/drumo fai:*)", true},
      {"Bash(drumo libera:*)", true},
      // The user's own rules.
      {"mcp__docs__cerca", false},
      {"Bash(make:*)", false},
      {"Bash(/usr/bin/drumo hook:*)", false},  // not an agent's command
      {"Bash(/usr/bin/drumo-lint pronto:*)", false},
      {"Bash(drumo pronto)", false},
      {"Edit(//opt/Drumo/**)", false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.regola);
    EXPECT_EQ(permessoDiDrumo(c.regola), c.nostra);
  }

  // An earlier install's rules are replaced, never doubled; the user's stay.
  const Json esistente = {{"permissions",
                           {{"allow", {"mcp__drumo__drumo_stato", "Bash(\"/vecchio/drumo\" pronto:*)", "Read(//x)"}},
                            {"deny", {"Bash(rm:*)"}}}}};
  auto f = unisciImpostazioni(esistente.dump(), drumo);
  ASSERT_TRUE(f.json) << f.motivo;
  Json attesi = Json::array({"Read(//x)"});
  for (const auto& r : permessi(drumo)) attesi.push_back(r);
  EXPECT_EQ((*f.json)["permissions"], Json({{"allow", attesi}, {"deny", {"Bash(rm:*)"}}}));
  EXPECT_EQ(unisciImpostazioni(f.json->dump(), drumo).json, f.json);
}

TEST(ImpostazioniAgente, McpTieneGliAltriServer) {
  const Json esistente = {{"mcpServers",
                           {{"docs", {{"command", "/usr/bin/docs-server"}}},
                            {"vecchio", {{"type", "stdio"}, {"command", "/vecchio/drumo"}, {"args", {"mcp"}}}},
                            {"drumo", {{"command", "/vecchio/drumo mcp"}}}}},
                          {"altro", 1}};
  auto f = unisciMcp(esistente.dump(), drumo);
  ASSERT_TRUE(f.json) << f.motivo;
  EXPECT_EQ(*f.json, Json({{"mcpServers", {{"docs", {{"command", "/usr/bin/docs-server"}}}, {"drumo", serverMcp(drumo)}}},
                           {"altro", 1}}));
  EXPECT_EQ(unisciMcp(f.json->dump(), drumo).json, f.json);
}

TEST(ImpostazioniAgente, UnFileCheNonCapiscoRestaComE) {
  struct Caso {
    std::string testo;
    bool mcp;
    std::string motivo;
  };
  const std::vector<Caso> casi = {
      {"{\"hooks\": {", false, "non è JSON valido"},                  // cut short
      {"{\"a\": 1} // nota", false, "non è JSON valido"},             // a comment is not JSON
      {"[1, 2]", false, "non è un oggetto JSON"},                     // not an object
      {"{\"hooks\": []}", false, "\"hooks\" non è un oggetto"},       // nothing to merge into
      {"{\"hooks\": {\"Stop\": {}}}", false, "\"hooks\".Stop non è una lista"},
      {"{\"enabledMcpjsonServers\": \"drumo\"}", false, "\"enabledMcpjsonServers\" non è una lista"},
      {"{\"permissions\": []}", false, "\"permissions\" non è un oggetto"},
      {"{\"permissions\": {\"allow\": \"mcp__drumo\"}}", false, "\"permissions\".allow non è una lista"},
      {"{\"mcpServers\": [\"drumo\"]}", true, "\"mcpServers\" non è un oggetto"},
      {"nulla", true, "non è JSON valido"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.testo);
    auto f = c.mcp ? unisciMcp(c.testo, drumo) : unisciImpostazioni(c.testo, drumo);
    EXPECT_FALSE(f.json);
    EXPECT_EQ(f.motivo, c.motivo);
  }
}

TEST(ImpostazioniAgente, EsclusioniUnaVoltaSola) {
  const std::string temporanei = "/.claude/.settings.local.json.tmp-*\n/..mcp.json.tmp-*\n";
  const std::string nostre = "/.claude/settings.local.json\n/.mcp.json\n" + temporanei;
  const std::string commento = "# Impostazioni degli agenti, scritte da Drumo in ogni worktree\n";
  struct Caso {
    std::string prima;
    std::optional<std::string> dopo;
  };
  const std::vector<Caso> casi = {
      {"", commento + nostre},
      // git's own sample file keeps its lines; a last line without its newline gets one.
      {"# git ls-files --others\n*.o", "# git ls-files --others\n*.o\n" + commento + nostre},
      // Already there: nothing to write, not even a second comment.
      {commento + nostre, std::nullopt},
      // Only the missing line is added; a line ended by CR counts as present.
      {"/.mcp.json\r\n", "/.mcp.json\r\n" + commento + "/.claude/settings.local.json\n" + temporanei},
      // An exclude file written before the temporary files were kept out
      // gets only their lines.
      {commento + "/.claude/settings.local.json\n/.mcp.json\n",
       commento + "/.claude/settings.local.json\n/.mcp.json\n" + commento + temporanei},
      // A pattern that only looks like ours is not ours.
      {".mcp.json\n", ".mcp.json\n" + commento + nostre},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.prima);
    EXPECT_EQ(conEsclusioni(c.prima), c.dopo);
  }
}

// Project /p on main, its git folder /p/.git with no packed refs and no
// collection yet, the agent agente-1 in /p-agente-1, Drumo's data in
// /casa/.drumo.
const std::set<std::string> mancanti = {"/p/.git/packed-refs", "/p/.git/refs/heads/drumo/raccolta",
                                        "/p-agente-1/src/nuovo.c"};
Luoghi luoghi() {
  Luoghi l;
  l.worktree = "/p-agente-1";
  l.radice = "/p";
  l.gitComune = "/p/.git";
  l.tronco = "main";
  l.dati = "/casa/.drumo";
  l.ramo = "agente-1";
  l.prenotazioni = {{"agente-1", {"mia.c"}, 1}, {"agente-2", {"src/x.c", "Docs/", "src/nuovo.c"}, 1}};
  l.nelDati = {"registro.json", "pronti.json", "pronti.json.lock", "config.json", "prenotazioni.json", "semaforo",
               "pannello.url", ".registro.json.tmp-a1b2", "raccolte"};
  l.esiste = [](const std::string& p) { return !mancanti.count(p); };
  return l;
}

TEST(Recinto, DalRegistroEDallePrenotazioni) {
  const Recinto r = recinto(luoghi());
  EXPECT_TRUE(r.sandbox);
  EXPECT_EQ(r.scrivibili, (std::vector<std::string>{"/p/.git", "/casa/.drumo"}));
  // Git's paths that exist: a missing one walled would stop git itself. The
  // data folder's files but those the agent's commands write, and but one
  // being written.
  // Not the registry, which DrumoApp replaces on every pass: a mount of it
  // for the shell would fail its commands, and the agent mounts the write
  // tools' deny rules too.
  const std::vector<std::string> comuni = {"/p/.git/hooks",          "/p/.git/config",
                                           "/p/.git/refs/heads/main", "/casa/.drumo/config.json",
                                           "/casa/.drumo/pannello.url", "/casa/.drumo/raccolte"};
  // Another branch's reservations that exist, a folder whole; the agent's
  // own are not walled.
  const std::vector<std::string> riservati = {"/p-agente-1/src/x.c", "/p-agente-1/Docs"};
  std::vector<std::string> protetti = comuni;
  for (const auto& p : {"/p-agente-1/.claude", "/p-agente-1/.mcp.json"}) protetti.push_back(p);
  protetti.insert(protetti.end(), riservati.begin(), riservati.end());
  EXPECT_EQ(r.protetti, protetti);
  std::vector<std::string> nonModificabili = comuni;
  for (const auto& p : {"/p-agente-1/.claude/settings.json", "/p-agente-1/.claude/settings.local.json",
                        "/p-agente-1/.mcp.json", "/p/.claude/settings.json", "/p/.claude/settings.local.json",
                        "/p/.mcp.json"})
    nonModificabili.push_back(p);
  EXPECT_EQ(r.nonModificabili, nonModificabili);
  EXPECT_EQ(r.nascosti, std::vector<std::string>{"/casa/.drumo/pannello.url"});

  // Without a panel there is no address to hide.
  Luoghi senzaPannello = luoghi();
  senzaPannello.nelDati = {"config.json"};
  EXPECT_EQ(recinto(senzaPannello).nascosti, std::vector<std::string>{});

  struct Caso {
    std::string voce;
    std::optional<std::string> protetto;
  };
  const std::vector<Caso> casi = {
      {"a/./b/../c.c", "/p-agente-1/a/c.c"},
      {"/p-agente-1/abs.c", "/p-agente-1/abs.c"},  // written absolute, still inside
      // An entry that names the whole worktree, or leaves it, walls nothing:
      // another branch could otherwise lock every agent out of its own files.
      {"./", std::nullopt},
      {"", std::nullopt},
      {"../p/src/a.c", std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.voce);
    Luoghi l = luoghi();
    l.prenotazioni = {{"agente-3", {c.voce}, 1}};
    const auto tutti = recinto(l).protetti;
    const auto senza = protetti.size() - 2;  // without agente-2's two
    ASSERT_EQ(tutti.size(), c.protetto ? senza + 1 : senza);
    if (c.protetto) {
      EXPECT_EQ(tutti.back(), *c.protetto);
    }
  }
}

TEST(Recinto, NelleImpostazioniAccantoAQuelleDellUtente) {
  const Json utente = {
      {"model", "grande"},
      {"permissions",
       {{"allow", {"Bash(make:*)"}},
        {"deny", {"Read(//home/u/.ssh)", "Read(//p-agente-1/.env)", "WebFetch", "Edit(//p-agente-1/vecchio.c)"}}}},
      {"sandbox",
       {{"network", {{"allowLocalBinding", true}}},
        {"filesystem", {{"denyWrite", {"/home/u", "/casa/.drumo/vecchio"}}, {"allowWrite", {"/var/cache/u"}}}}}}};
  Luoghi l = luoghi();
  auto f = unisciImpostazioni(utente.dump(), drumo, recinto(l));
  ASSERT_TRUE(f.json) << f.motivo;
  const Json& o = *f.json;
  EXPECT_EQ(o["model"], "grande");
  EXPECT_EQ(o["hooks"], impostazioni(drumo)["hooks"]);
  EXPECT_EQ(o["permissions"]["allow"].front(), "Bash(make:*)");
  EXPECT_EQ(o["sandbox"]["network"], utente["sandbox"]["network"]);
  EXPECT_EQ(o["sandbox"]["enabled"], true);
  EXPECT_EQ(o["sandbox"]["failIfUnavailable"], true);
  EXPECT_EQ(o["sandbox"]["allowUnsandboxedCommands"], false);
  const Json& fs = o["sandbox"]["filesystem"];
  EXPECT_EQ(fs["allowWrite"], Json({"/var/cache/u", "/p/.git", "/casa/.drumo"}));
  // The user's entries first, in their order; Drumo's old one on its own
  // paths gone, its new ones after.
  Json denyWrite = {"/home/u"};
  for (const auto& p : recinto(l).protetti) denyWrite.push_back(p);
  EXPECT_EQ(recinto(l).protetti.size(), 10u);
  EXPECT_EQ(fs["denyWrite"], denyWrite);
  EXPECT_EQ(fs["denyRead"], Json({"/casa/.drumo/pannello.url"}));
  const Json& deny = o["permissions"]["deny"];
  ASSERT_GE(deny.size(), 4u);
  // A Read rule of the user's in the worktree stays; an Edit rule there is
  // the wall of a reservation, Drumo's.
  EXPECT_EQ(Json(std::vector<Json>(deny.begin(), deny.begin() + 3)),
            Json({"Read(//home/u/.ssh)", "Read(//p-agente-1/.env)", "WebFetch"}));
  // The guard refuses a reserved file to the tools in its own words.
  EXPECT_EQ(std::find(deny.begin(), deny.end(), Json("Edit(//p-agente-1/src/x.c)")), deny.end());
  EXPECT_NE(std::find(deny.begin(), deny.end(), Json("Edit(//p/.git/hooks)")), deny.end());
  EXPECT_NE(std::find(deny.begin(), deny.end(), Json("Edit(//p/.mcp.json)")), deny.end());
  EXPECT_EQ(deny.back(), "Read(//casa/.drumo/pannello.url)");
  EXPECT_EQ(std::find(deny.begin(), deny.end(), Json("Edit(//p-agente-1/vecchio.c)")), deny.end());

  // The same again changes nothing: never doubled.
  EXPECT_EQ(unisciImpostazioni(o.dump(), drumo, recinto(l)).json, o);
  EXPECT_EQ(unisciRecinto(o.dump(), recinto(l)).json, o);

  // A reservation released is lifted, one made is added; the rest stays.
  l.prenotazioni = {{"agente-3", {"LEGGIMI"}, 1}};
  auto dopo = unisciRecinto(o.dump(), recinto(l));
  ASSERT_TRUE(dopo.json);
  const Json& dw = (*dopo.json)["sandbox"]["filesystem"]["denyWrite"];
  EXPECT_EQ(std::find(dw.begin(), dw.end(), Json("/p-agente-1/src/x.c")), dw.end());
  EXPECT_EQ(dw.back(), "/p-agente-1/LEGGIMI");
  EXPECT_EQ(dw.front(), "/home/u");
  Json resto = *dopo.json;
  Json prima = o;
  for (Json* j : {&resto, &prima}) {
    (*j)["sandbox"].erase("filesystem");
    (*j)["permissions"].erase("deny");
  }
  EXPECT_EQ(resto, prima);
}

TEST(Recinto, SpentoTieneLeRegoleDegliStrumenti) {
  Luoghi l = luoghi();
  l.sandbox = false;
  auto f = unisciRecinto(unisciRecinto(std::nullopt, recinto(luoghi())).json->dump(), recinto(l));
  ASSERT_TRUE(f.json) << f.motivo;
  // The shell runs outside; the sandbox's lists of Drumo go with it, while the
  // write tools and Read, never sandboxed, keep their rules.
  EXPECT_EQ((*f.json)["sandbox"], Json({{"enabled", false}, {"failIfUnavailable", true},
                                        {"allowUnsandboxedCommands", false}}));
  EXPECT_EQ((*f.json)["permissions"]["deny"].size(), recinto(l).nonModificabili.size() + 1);
  EXPECT_FALSE(inSandbox(*f.json));
  EXPECT_TRUE(inSandbox(*unisciRecinto(std::nullopt, recinto(luoghi())).json));
}

TEST(Recinto, UnaFormaCheNonLoRegge) {
  const std::vector<std::pair<std::string, std::string>> casi = {
      {R"({"sandbox": true})", "\"sandbox\" non è un oggetto"},
      {R"({"sandbox": {"filesystem": []}})", "\"sandbox\".filesystem non è un oggetto"},
      {R"({"sandbox": {"filesystem": {"denyWrite": "/x"}}})", "\"sandbox\".filesystem.denyWrite non è una lista"},
      {R"({"permissions": []})", "\"permissions\" non è un oggetto"},
      {R"({"permissions": {"deny": {}}})", "\"permissions\".deny non è una lista"},
  };
  for (const auto& [testo, motivo] : casi) {
    SCOPED_TRACE(testo);
    for (const auto& f : {unisciImpostazioni(testo, drumo, recinto(luoghi())), unisciRecinto(testo, recinto(luoghi()))}) {
      EXPECT_FALSE(f.json);
      EXPECT_EQ(f.motivo, motivo);
    }
  }
  // Without a wall the merge is as it always was.
  EXPECT_TRUE(unisciImpostazioni(R"({"sandbox": true})", drumo).json);
}

TEST(Recinto, RigaPerChiLegge) {
  EXPECT_EQ(rigaSandbox(std::nullopt, true),
            "Drumo: la shell degli agenti gira nella loro sandbox: fuori dal worktree scrive solo nella cartella git, "
            "e mai nei file prenotati da altri rami.");
  EXPECT_EQ(rigaSandbox(true, false), rigaSandbox(std::nullopt, true));
  EXPECT_EQ(rigaSandbox(false, true),
            "Drumo: la shell degli agenti gira senza sandbox, come chiesto: DrumoApp guarda --con-sandbox la riaccende.");
  EXPECT_EQ(rigaSandbox(std::nullopt, false),
            "Drumo: la shell degli agenti gira senza sandbox: manca bubblewrap (apt-get install bubblewrap socat), poi "
            "DrumoApp guarda.");
}

}  // namespace
