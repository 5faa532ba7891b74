// A scripted model for the agent CLI: a small server on 127.0.0.1 that speaks
// enough of the Messages API (POST /v1/messages, streamed as server-sent
// events) to drive the agent's loop. Each request of the loop gets the next
// turn of the script; every request is kept, so a test reads what the CLI
// sent back (the tool results, the texts its hooks added).
//
// A turn is a list of blocks, or a function of the request (it may wait)
// that returns one, or nothing to give its place to the next turn: {testo: "..."} for text, {strumento: "Edit", input: {...}}
// for a tool call ({strumento, id, input} names its id, for the test to find
// its result). A turn with a tool call ends with the stop reason
// "tool_use", any other with "end_turn".

import fs from "node:fs";
import http from "node:http";

// Every block of a message's content, as a list (a bare string is one text).
export const blocchi = (messaggio) =>
  typeof messaggio.content === "string" ? [{ type: "text", text: messaggio.content }] : messaggio.content ?? [];

// The text of a block, of a tool result's content too.
export const testoDi = (blocco) => {
  if (typeof blocco === "string") return blocco;
  if (blocco.type === "text") return blocco.text;
  if (blocco.type === "tool_result")
    return typeof blocco.content === "string" ? blocco.content : (blocco.content ?? []).map(testoDi).join("\n");
  return "";
};

// Every text the CLI put in a request's messages besides the model's own (the
// prompt, the hooks' texts, the tool results).
export const testoUtente = (richiesta) =>
  richiesta.messages
    .filter((m) => m.role !== "assistant")
    .flatMap(blocchi)
    .map(testoDi)
    .join("\n");

// The result the CLI sent back for the tool call with this id, or nothing.
export const risultato = (richieste, id) => {
  for (const r of richieste)
    for (const m of r.messages)
      for (const b of blocchi(m))
        if (b.type === "tool_result" && b.tool_use_id === id) return { testo: testoDi(b), errore: !!b.is_error };
  return undefined;
};

// The agent's loop: the requests that carry the agent's tools. The CLI's
// other calls (a title, a summary) are answered apart and never take a turn.
const delCiclo = (corpo) => Array.isArray(corpo.tools) && corpo.tools.some((t) => t.name === "Bash");

export async function avviaModello() {
  let copione = [];
  let prossimoId = 0;
  const stato = { richieste: [], altre: [], errori: [] };

  const risposta = async (corpo) => {
    if (!delCiclo(corpo)) {
      stato.altre.push(corpo);
      return [{ testo: "Va bene." }];
    }
    stato.richieste.push(corpo);
    if (stato.registro) fs.writeFileSync(stato.registro, JSON.stringify(stato.richieste, null, 1));
    for (;;) {
      const turno = copione.shift();
      if (turno === undefined) return [{ testo: "Il copione è finito." }];
      const blocchi = typeof turno === "function" ? await turno(corpo) : turno;
      if (blocchi) return blocchi;
    }
  };

  const server = http.createServer((req, res) => {
    let testo = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (testo += d));
    req.on("end", async () => {
      const percorso = req.url.replace(/\?.*/, "");
      if (req.method !== "POST" || !percorso.startsWith("/v1/messages")) {
        res.writeHead(404, { "content-type": "application/json" });
        res.end(JSON.stringify({ type: "error", error: { type: "not_found_error", message: percorso } }));
        return;
      }
      let corpo;
      try {
        corpo = JSON.parse(testo);
      } catch {
        res.writeHead(400, { "content-type": "application/json" });
        res.end(JSON.stringify({ type: "error", error: { type: "invalid_request_error", message: "JSON" } }));
        return;
      }
      if (percorso === "/v1/messages/count_tokens") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ input_tokens: 1 }));
        return;
      }
      let turno;
      try {
        turno = await risposta(corpo);
      } catch (e) {
        // A turn that throws is a failed check: the CLI gets an error, the
        // test reads the reason.
        stato.errori.push(e);
        res.writeHead(500, { "content-type": "application/json" });
        res.end(JSON.stringify({ type: "error", error: { type: "api_error", message: String(e) } }));
        return;
      }
      const contenuto = turno.map((b) =>
        b.strumento
          ? { type: "tool_use", id: b.id ?? `toolu_${++prossimoId}`, name: b.strumento, input: b.input ?? {} }
          : { type: "text", text: b.testo },
      );
      const motivo = contenuto.some((b) => b.type === "tool_use") ? "tool_use" : "end_turn";
      const messaggio = {
        id: `msg_${++prossimoId}`,
        type: "message",
        role: "assistant",
        model: corpo.model,
        content: [],
        stop_reason: null,
        stop_sequence: null,
        usage: { input_tokens: 1, output_tokens: 1 },
      };
      if (!corpo.stream) {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ ...messaggio, content: contenuto, stop_reason: motivo }));
        return;
      }
      res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
      const evento = (tipo, dati) => res.write(`event: ${tipo}\ndata: ${JSON.stringify({ type: tipo, ...dati })}\n\n`);
      evento("message_start", { message: messaggio });
      contenuto.forEach((b, index) => {
        if (b.type === "text") {
          evento("content_block_start", { index, content_block: { type: "text", text: "" } });
          evento("content_block_delta", { index, delta: { type: "text_delta", text: b.text } });
        } else {
          evento("content_block_start", { index, content_block: { ...b, input: {} } });
          evento("content_block_delta", {
            index,
            delta: { type: "input_json_delta", partial_json: JSON.stringify(b.input) },
          });
        }
        evento("content_block_stop", { index });
      });
      evento("message_delta", { delta: { stop_reason: motivo, stop_sequence: null }, usage: { output_tokens: 1 } });
      evento("message_stop", {});
      res.end();
    });
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    // A new script for the next session: what was recorded goes too.
    copione(turni) {
      copione = [...turni];
      stato.richieste = [];
      stato.altre = [];
      stato.errori = [];
      stato.registro = undefined;
    },
    // Keeps the requests of the session in a file too, to look at by hand.
    registra(file) {
      stato.registro = file;
    },
    get richieste() {
      return stato.richieste;
    },
    get altre() {
      return stato.altre;
    },
    get errori() {
      return stato.errori;
    },
    get rimasti() {
      return copione.length;
    },
    chiudi: () => new Promise((ok) => server.close(ok)),
  };
}
