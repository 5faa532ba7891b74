#include "app/impostazioni_agente.h"

#include <gtest/gtest.h>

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
  const std::string nostre = "/.claude/settings.local.json\n/.mcp.json\n";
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
      {"/.mcp.json\r\n", "/.mcp.json\r\n" + commento + "/.claude/settings.local.json\n"},
      // A pattern that only looks like ours is not ours.
      {".mcp.json\n", ".mcp.json\n" + commento + nostre},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.prima);
    EXPECT_EQ(conEsclusioni(c.prima), c.dopo);
  }
}

}  // namespace
