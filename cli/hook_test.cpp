#include "cli/hook.h"

#include <gtest/gtest.h>

namespace {

Ingresso ingresso(std::string evento, std::string cwd, std::string sessione, std::string strumento = "",
                  std::string file = "", std::string comando = "", bool stop = false) {
  return Ingresso{EventoHook{evento, cwd, strumento, file, comando, stop}, sessione};
}

TEST(IngressoHook, LeggeLEventoDellAgenteConOgniRipiego) {
  struct Caso {
    const char* nome;
    std::string testo;
    std::optional<Ingresso> atteso;
  };
  const std::vector<Caso> casi = {
      {"empty input", "", std::nullopt},
      {"an array", "[]", std::nullopt},
      {"a bare string", "\"Stop\"", std::nullopt},
      {"no event name", R"({"cwd": "/a"})", std::nullopt},
      {"no folder", R"({"hook_event_name": "Stop"})", std::nullopt},
      {"an event name that is not a string", R"({"hook_event_name": 5, "cwd": "/a"})", std::nullopt},
      {"a null folder", R"({"hook_event_name": "Stop", "cwd": null})", std::nullopt},
      {"something after the object", R"({"hook_event_name": "Stop", "cwd": "/a"} x)", std::nullopt},
      {"not JSON at all", "\x01\xff\xfe garbage", std::nullopt},
      {"invalid UTF-8 inside a string", "{\"hook_event_name\": \"Stop\", \"cwd\": \"/a\xff\"}", std::nullopt},
      {"the smallest event: the folder keys the session", R"({"hook_event_name": "Stop", "cwd": "/a"})",
       ingresso("Stop", "/a", "/a")},
      {"every key",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "session_id": "s1", "tool_name": "Bash",
           "tool_input": {"command": "ls", "file_path": "/a/f"}, "stop_hook_active": true, "altro": [1, {"x": 2}]})",
       ingresso("PreToolUse", "/a", "s1", "Bash", "/a/f", "ls", true)},
      {"tool_input as a string", R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": "ls"})",
       ingresso("PreToolUse", "/a", "/a")},
      {"tool_input as an array of objects",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": [{"command": "ls"}]})",
       ingresso("PreToolUse", "/a", "/a")},
      {"the notebook when there is no file",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": {"notebook_path": "/a/n.ipynb"}})",
       ingresso("PreToolUse", "/a", "/a", "", "/a/n.ipynb")},
      {"the notebook when the file is not a string",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": {"file_path": 3, "notebook_path": "/n"}})",
       ingresso("PreToolUse", "/a", "/a", "", "/n")},
      {"an empty file is taken as it is",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": {"file_path": "", "notebook_path": "/n"}})",
       ingresso("PreToolUse", "/a", "/a", "", "")},
      {"a command that is not a string",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": {"command": ["ls"]}})",
       ingresso("PreToolUse", "/a", "/a")},
      {"stop_hook_active as the string true", R"({"hook_event_name": "Stop", "cwd": "/a", "stop_hook_active": "true"})",
       ingresso("Stop", "/a", "/a")},
      {"a numeric session id falls back to the folder", R"({"hook_event_name": "Stop", "cwd": "/a", "session_id": 7})",
       ingresso("Stop", "/a", "/a")},
      {"the same names deeper down do not count",
       R"({"x": {"cwd": "/b", "hook_event_name": "Y"}, "hook_event_name": "PreToolUse", "cwd": "/a",
           "tool_input": {"deep": {"command": "git push"}, "tool_name": "Bash"}})",
       ingresso("PreToolUse", "/a", "/a")},
      {"a later duplicate replaces an earlier value",
       R"({"hook_event_name": "Stop", "cwd": "/a", "cwd": 3})", std::nullopt},
      {"a later tool_input of another type empties the arguments",
       R"({"hook_event_name": "PreToolUse", "cwd": "/a", "tool_input": {"command": "ls"}, "tool_input": 1})",
       ingresso("PreToolUse", "/a", "/a")},
      {"escapes are decoded", R"({"hook_event_name": "Stop", "cwd": "/a\u00e8\/b"})",
       ingresso("Stop", "/aè/b", "/aè/b")},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(leggiIngresso(c.testo), c.atteso);
  }
}

TEST(IngressoHook, AnnidamentoProfondoSenzaPila) {
  const std::string profondo = std::string(2'000'000, '[') + std::string(2'000'000, ']');
  EXPECT_EQ(leggiIngresso(R"({"x": )" + profondo + R"(, "hook_event_name": "Stop", "cwd": "/a"})"),
            ingresso("Stop", "/a", "/a"));
  EXPECT_EQ(leggiIngresso(profondo), std::nullopt);
}

TEST(RispostaHook, StampaLeTreFormeDiRisposta) {
  EXPECT_EQ(rispostaHook(Risposta::niente(), "PreToolUse"), std::nullopt);
  EXPECT_EQ(rispostaHook(Risposta::contesto("t"), "SessionStart"),
            Json::parse(R"({"hookSpecificOutput": {"hookEventName": "SessionStart", "additionalContext": "t"}})"));
  EXPECT_EQ(rispostaHook(Risposta::blocca("m"), "Stop"), Json::parse(R"({"decision": "block", "reason": "m"})"));
  EXPECT_EQ(rispostaHook(Risposta::blocca("m"), "PreToolUse"),
            Json::parse(R"({"hookSpecificOutput": {"hookEventName": "PreToolUse", "permissionDecision": "deny",
                                                   "permissionDecisionReason": "m"}})"));
}

// The hook thins the sessions' lists of files to the name it will ask
// about; the guard must decide exactly as from the whole registry. Each
// event is one the thinning could get wrong.
TEST(NomeCercato, LaDecisioneResta) {
  const double ora = 1800000000;
  const std::string drumo = "\"/opt/drumo\"";
  auto sessione = [](std::string ramo, std::string radice, StatoSessione stato, std::vector<std::string> file,
                     std::vector<std::string> sporchi) {
    return Sessione{ramo, ramo, radice, radice, stato, 60, std::move(file), std::move(sporchi), ""};
  };
  ProgettoRegistro p{"p", "main", true, {}, {}, {}, {}};
  p.sessioni = {
      sessione("mio", "/p/wt1", StatoSessione::lavora, {"a/x.c", "b/y.c"}, {}),
      // The same name in other folders, and the very file last in a long list.
      sessione("altro", "/p/wt2", StatoSessione::lavora, {"z/y.c", "y.c", "c/d/e.c", "b/y.c"}, {"note.md"}),
      sessione("sporco", "/p/wt3", StatoSessione::fermo, {"q.c"}, {"r.c", "a/x.c"}),
      sessione("vuoto", "/p/wt4", StatoSessione::lavora, {}, {}),
  };
  p.prenotazioni = {{"altro", {"docs/"}, ora}};
  ProgettoRegistro q{"q", "main", true, {sessione("solo", "/q/wt", StatoSessione::lavora, {"y.c"}, {})}, {}, {}, {}};
  const Registro r{ora, {{"/p", p}, {"/q", q}}};
  const std::string testo = JsonTesto::compatto(codifica(r));

  auto evento = [](std::string nome, std::string cwd, std::string strumento, std::string file) {
    return EventoHook{nome, cwd, strumento, file, ""};
  };
  const std::vector<EventoHook> casi = {
      evento("PreToolUse", "/p/wt1", "Edit", "/p/wt1/b/y.c"),       // changed last in another list
      evento("PreToolUse", "/p/wt1", "Edit", "/p/wt1/y.c"),         // same name, another folder
      evento("PreToolUse", "/p/wt1", "Write", "/p/wt1/a/x.c"),      // among another's uncommitted files
      evento("PreToolUse", "/p/wt1", "Edit", "/p/wt1/c/d/e.c"),     // deep
      evento("PreToolUse", "/p/wt1", "MultiEdit", "/p/wt1/nuovo.c"),  // nobody's
      evento("PreToolUse", "/p/wt1", "Write", "/p/wt1/docs/g.md"),  // reserved
      evento("PreToolUse", "/p/wt4", "Edit", "/p/wt4/q.c"),         // from the session without files
      evento("PreToolUse", "/p", "Edit", "/p/b/y.c"),               // from the project's own folder
      evento("PreToolUse", "/p/wt1", "Edit", "/p/wt1/a/../b/y.c"),  // steps, resolved before deciding
      evento("PreToolUse", "/p/wt1/a", "Write", "../b/y.c"),        // relative
      evento("Stop", "/p/wt1", "", ""),                             // own list full
      evento("Stop", "/p/wt4", "", ""),                             // own list empty
      evento("PreToolUse", "/p/wt1", "Read", "/p/wt1/b/y.c"),       // a file another changed
      evento("PreToolUse", "/p/wt3", "Read", "/p/wt3/r.c"),         // one of its own
  };
  for (const auto& e : casi) {
    SCOPED_TRACE(e.evento + " " + e.cwd + " " + e.file);
    auto nome = nomeCercato(e);
    ASSERT_TRUE(nome);
    const auto sfoltito = decodificaRegistroPer(testo, *nome);
    ASSERT_TRUE(sfoltito);
    EXPECT_EQ(Vigile::decidi(e, sfoltito, ora, drumo), Vigile::decidi(e, r, ora, drumo));
  }
  // The events it does not thin for: the lists are read whole.
  EXPECT_FALSE(nomeCercato(evento("SessionStart", "/p/wt1", "", "")));
  EXPECT_FALSE(nomeCercato(evento("PreToolUse", "/p/wt1", "Bash", "")));
  EXPECT_FALSE(nomeCercato(evento("PreToolUse", "/p/wt1", "Edit", "/p/wt1/src/")));
  EXPECT_FALSE(nomeCercato(evento("PreToolUse", "/p/wt1", "Edit", "/p/wt1/src/..")));
  // What the thinning keeps: the first entry, and the entries of that name.
  EXPECT_EQ(decodificaRegistroPer(testo, "y.c")->progetti.at("/p").sessioni[1].file,
            (std::vector<std::string>{"z/y.c", "y.c", "b/y.c"}));
  EXPECT_EQ(decodificaRegistroPer(testo, "")->progetti.at("/p").sessioni[1].file,
            (std::vector<std::string>{"z/y.c"}));
}

}  // namespace


namespace {

TEST(AttesaHook, CheCosaDiceDellaPersonaOgniEvento) {
  using Tipo = AttesaPersona::Tipo;
  auto con = [](std::string evento, std::optional<std::string> messaggio = std::nullopt,
                std::optional<std::string> tipo = std::nullopt) {
    Ingresso i = ingresso(std::move(evento), "/a", "s");
    i.messaggio = std::move(messaggio);
    i.tipoAvviso = std::move(tipo);
    return i;
  };
  struct Caso {
    const char* nome;
    Ingresso ingresso;
    AttesaPersona attesa;
  };
  const std::vector<Caso> casi = {
      {"a permission asked", con("Notification", "x", "permission_prompt"), {Tipo::aspetta, "permesso"}},
      {"idle on the prompt", con("Notification", "x", "idle_prompt"), {Tipo::aspetta, "inattivo"}},
      {"a question", con("Notification", "x", "elicitation_dialog"), {Tipo::aspetta, "domanda"}},
      {"a notice that asks nothing", con("Notification", "ok", "auth_success"), {}},
      {"no kind: the message tells a permission", con("Notification", "Claude needs your permission to use Bash"),
       {Tipo::aspetta, "permesso"}},
      {"no kind: any other message waits on the prompt", con("Notification", "Claude is waiting for your input"),
       {Tipo::aspetta, "inattivo"}},
      {"no message at all", con("Notification"), {Tipo::aspetta, "inattivo"}},
      {"the turn ended", con("Stop"), {Tipo::aspetta, "turno"}},
      {"the person answered", con("UserPromptSubmit"), {Tipo::riprende}},
      {"a tool is about to run", con("PreToolUse"), {Tipo::riprende}},
      {"a session starts", con("SessionStart"), {Tipo::riprende}},
      {"an event of no meaning here", con("SubagentStop"), {}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(attesaDi(c.ingresso), c.attesa);
  }
}

TEST(AttesaHook, LaVoceTieneIlMessaggioCortoSenzaSpezzareUnCarattere) {
  Ingresso i = ingresso("Notification", "/a/b", "s");
  i.messaggio = std::string(199, 'x') + "è" + "dopo";  // the 200th byte is inside the è
  const Json v = voceAttesa(i, {AttesaPersona::Tipo::aspetta, "permesso"}, "/a", 5);
  EXPECT_EQ(v, (Json{{"cwd", "/a/b"}, {"radice", "/a"}, {"perche", "permesso"},
                     {"messaggio", std::string(199, 'x')}, {"quando", 5}}));
  i.messaggio = "Message with \"quotes\"";
  EXPECT_EQ(voceAttesa(i, {AttesaPersona::Tipo::aspetta, "inattivo"}, "", 1)["messaggio"], "Message with \"quotes\"");
}

TEST(IngressoHook, LeggeIlMessaggioDiUnAvviso) {
  auto i = leggiIngresso(R"({"hook_event_name": "Notification", "cwd": "/a", "message": "Claude needs you",
                             "notification_type": "idle_prompt"})");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->messaggio, "Claude needs you");
  EXPECT_EQ(i->tipoAvviso, "idle_prompt");
  i = leggiIngresso(R"({"hook_event_name": "Notification", "cwd": "/a", "message": 3})");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->messaggio, std::nullopt);
}

}  // namespace
