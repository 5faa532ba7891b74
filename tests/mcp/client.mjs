// Drives `drumo mcp` with the official MCP client SDK, as an agent would: the
// SDK checks every answer against the protocol's schemas, so a passing run
// shows that a real client accepts the server.
//
// Usage: node client.mjs <path of the drumo program>
// Exit status 0 when every check passes, 77 when the SDK is not installed
// (run `npm ci` in this folder), 1 on the first failure.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ambienteGit } from "../supporto/ambiente_git.mjs";

const qui = path.dirname(fileURLToPath(import.meta.url));
const drumo = process.argv[2] && path.resolve(process.argv[2]);
if (!drumo || !fs.existsSync(drumo)) {
  console.error(`uso: node client.mjs <drumo>; programma non trovato: ${drumo}`);
  process.exit(1);
}

let Client, StdioClientTransport, McpError;
try {
  ({ Client } = await import("@modelcontextprotocol/sdk/client/index.js"));
  ({ StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js"));
  ({ McpError } = await import("@modelcontextprotocol/sdk/types.js"));
} catch (e) {
  console.error(`SDK MCP mancante in ${path.join(qui, "node_modules")}: lancia npm ci in ${qui} (${e.code ?? e})`);
  process.exit(77);
}

// ---- A real project: a repository with a linked worktree for our branch ----

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "drumo-mcp-sdk-")));
process.on("exit", () => fs.rmSync(tmp, { recursive: true, force: true }));

const git = (cartella, ...argomenti) =>
  execFileSync("/usr/bin/git", argomenti, { cwd: cartella, env: { ...process.env, ...ambienteGit }, stdio: "pipe" });

const progetto = path.join(tmp, "progetto");
const mio = path.join(tmp, "wt-mio");
const home = path.join(tmp, "home");
fs.mkdirSync(progetto);
fs.mkdirSync(home);
git(progetto, "init", "-q", "-b", "main");
fs.writeFileSync(path.join(progetto, "LEGGIMI.md"), "progetto di prova\n");
git(progetto, "add", "LEGGIMI.md");
git(progetto, "commit", "-q", "-m", "inizio");
git(progetto, "worktree", "add", "-q", "-b", "mio", mio);
fs.mkdirSync(path.join(mio, "src"));
fs.writeFileSync(path.join(mio, "src", "mio.c"), "int mio;\n");
git(mio, "add", "src/mio.c");
git(mio, "commit", "-q", "-m", "mio");

// The guard is on for the project, as the application would have set it.
fs.writeFileSync(path.join(home, "config.json"), JSON.stringify({ progetti: { [progetto]: { guardia: true } } }));

function sessione(ramo, radice, stato, file, eta) {
  return { id: `${ramo}-1`, ramo, cartella: radice, radice, stato, eta, file, sporchi: [], nota: "", remoto: "", testa: "" };
}

function scriviRegistro(eta) {
  const registro = {
    aggiornato: Date.now() / 1000 - eta,
    progetti: {
      [progetto]: {
        nome: "progetto",
        tronco: "main",
        guardia: true,
        sessioni: [
          sessione("mio", mio, "lavora", ["src/mio.c"], 10),
          sessione("altro", path.join(tmp, "wt-altro"), "lavora", ["src/a.c", "src/b.c"], 150),
          sessione("vecchio", path.join(tmp, "wt-vecchio"), "unito", ["src/a.c"], 9000),
        ],
        sovrapposizioni: [],
        coda: ["altro"],
        raccolta: ["vecchio"],
        previsti: [{ rami: ["altro", "mio"], file: ["src/a.c"] }],
        cicatrici: [],
        riservati: [],
        prenotazioni: [],
        budget: 0,
        spesaOggi: 0,
        cartelle: [],
        annullabile: [],
      },
    },
  };
  fs.writeFileSync(path.join(home, "registro.json"), JSON.stringify(registro));
}
scriviRegistro(0);

const ambienteDrumo = { ...process.env, ...ambienteGit, DRUMO_HOME: home };

// The same action from the command line, for the texts that the ready and
// reservation commands own: the tool must show the agent exactly that line.
function daRigaDiComando(...argomenti) {
  try {
    return { testo: execFileSync(drumo, argomenti, { cwd: mio, env: ambienteDrumo, encoding: "utf8" }), stato: 0 };
  } catch (e) {
    return { testo: e.stdout, stato: e.status };
  }
}

// ---- The session ----

const transport = new StdioClientTransport({ command: drumo, args: ["mcp"], cwd: mio, env: ambienteDrumo, stderr: "pipe" });
let errori = "";
transport.stderr?.on("data", (d) => (errori += d));
const client = new Client({ name: "drumo-prova", version: "1.0.0" });
await client.connect(transport);

const controlli = [];
async function controlla(nome, f) {
  try {
    await f();
    controlli.push(`ok ${nome}`);
  } catch (e) {
    console.error(`FALLITO ${nome}\n${e.stack ?? e}`);
    if (errori) console.error(`stderr di drumo mcp:\n${errori}`);
    process.exit(1);
  }
}

function testoDi(esito) {
  assert.equal(esito.content.length, 1);
  assert.equal(esito.content[0].type, "text");
  return esito.content[0].text;
}

await controlla("initialize", async () => {
  assert.deepEqual(client.getServerVersion(), { name: "drumo", version: "0.1" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(
    client.getInstructions(),
    "Drumo coordina più agenti sullo stesso progetto Git. Prima di modificare un file condiviso chiedi drumo_file. " +
      "Non unire e non fare push: a lavoro finito e salvato chiama drumo_pronto.",
  );
  assert.deepEqual(await client.ping(), {});
});

await controlla("tools/list", async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ["drumo_stato", "drumo_file", "drumo_pronto", "drumo_prenota", "drumo_libera", "drumo_annulla"],
  );
  const vuoto = { type: "object", properties: {} };
  assert.deepEqual(tools[0].inputSchema, vuoto);
  assert.deepEqual(tools[1].inputSchema, {
    type: "object",
    properties: { percorso: { type: "string", description: "Percorso del file, relativo al progetto o assoluto" } },
    required: ["percorso"],
  });
  assert.deepEqual(tools[3].inputSchema, {
    type: "object",
    properties: { file: { type: "array", items: { type: "string" }, description: "Percorsi relativi al progetto" } },
    required: ["file"],
  });
  assert.equal(tools[4].description, "Libera i file prenotati dal ramo corrente.");
});

await controlla("drumo_stato", async () => {
  const esito = await client.callTool({ name: "drumo_stato", arguments: {} });
  assert.equal(esito.isError, false);
  assert.equal(
    testoDi(esito),
    [
      "Progetto progetto, tronco main. Tu sei sul ramo mio.",
      "altro (al lavoro): src/a.c, src/b.c",
      "vecchio (unito nella raccolta): src/a.c",
      "Oggi non si unirebbero: altro e mio su src/a.c",
      "In coda: altro",
      "Già nella raccolta: vecchio",
    ].join("\n"),
  );
});

const toccato =
  'src/a.c è toccato anche da: altro (al lavoro, 2 minuti fa). Guarda cosa hanno fatto: git diff main...altro -- "src/a.c"' +
  "\nAttenzione: oggi il tuo ramo e altro su questo file non si unirebbero.";

await controlla("drumo_file, relative and absolute", async () => {
  for (const percorso of ["src/a.c", path.join(mio, "src/a.c")]) {
    const esito = await client.callTool({ name: "drumo_file", arguments: { percorso } });
    assert.equal(esito.isError, false);
    assert.equal(testoDi(esito), toccato);
  }
  const libero = await client.callTool({ name: "drumo_file", arguments: { percorso: "src/c.c" } });
  assert.equal(testoDi(libero), "Nessun altro ramo tocca src/c.c.");
});

await controlla("a lone surrogate is answered, not left waiting", async () => {
  // A model's broken emoji: JSON.stringify writes the lone half as \ud83d.
  const esito = await client.callTool({ name: "drumo_file", arguments: { percorso: "src/c\ud83d.c" } });
  assert.equal(testoDi(esito), "Nessun altro ramo tocca src/c\ufffd.c.");
});

await controlla("the registry is read again for every request", async () => {
  const assente = "Drumo non sta guardando questo progetto: è chiuso, oppure qui la guardia è spenta.";
  scriviRegistro(121);
  assert.equal(testoDi(await client.callTool({ name: "drumo_stato", arguments: {} })), assente);
  assert.equal(testoDi(await client.callTool({ name: "drumo_file", arguments: { percorso: "src/a.c" } })), assente);
  fs.rmSync(path.join(home, "registro.json"));
  assert.equal(testoDi(await client.callTool({ name: "drumo_stato", arguments: {} })), assente);
  scriviRegistro(0);
  assert.equal(testoDi(await client.callTool({ name: "drumo_file", arguments: { percorso: "src/a.c" } })), toccato);
});

async function comeLaRigaDiComando(strumento, argomenti, ...riga) {
  const esito = await client.callTool({ name: strumento, arguments: argomenti });
  const attesa = daRigaDiComando(...riga);
  assert.equal(testoDi(esito) + "\n", attesa.testo);
  assert.equal(esito.isError, attesa.stato !== 0);
  return esito;
}

await controlla("drumo_prenota", () => comeLaRigaDiComando("drumo_prenota", { file: ["src/", "LEGGIMI.md"] }, "prenota", "src/", "LEGGIMI.md"));
await controlla("drumo_prenota with a string", () => comeLaRigaDiComando("drumo_prenota", { file: "src/" }, "prenota"));
await controlla("drumo_libera", () => comeLaRigaDiComando("drumo_libera", {}, "libera"));
await controlla("drumo_pronto", async () => {
  const esito = await comeLaRigaDiComando("drumo_pronto", { nota: "aggiunto src/mio.c" }, "pronto", "aggiunto src/mio.c");
  assert.equal(testoDi(esito), "Drumo: mio è in coda. Lo unisco io nella raccolta appena tocca a lui.");
  assert.equal(esito.isError, false);
  const pronti = JSON.parse(fs.readFileSync(path.join(home, "pronti.json"), "utf8"));
  assert.equal(pronti[progetto]?.mio?.nota, "aggiunto src/mio.c");
});
await controlla("drumo_pronto refused", async () => {
  fs.writeFileSync(path.join(mio, "nuovo.c"), "");
  const esito = await comeLaRigaDiComando("drumo_pronto", {}, "pronto");
  fs.rmSync(path.join(mio, "nuovo.c"));
  assert.equal(testoDi(esito), "Drumo: hai modifiche non salvate. Fai commit dei tuoi file, per nome, poi rilancia.");
  assert.equal(esito.isError, true);
});
await controlla("drumo_annulla", async () => {
  const esito = await comeLaRigaDiComando("drumo_annulla", {}, "annulla");
  assert.equal(testoDi(esito), "Drumo: mio non è più in coda.");
  assert.equal(esito.isError, false);
});

await controlla("unknown tool", async () => {
  await assert.rejects(client.callTool({ name: "drumo_nulla", arguments: {} }), (e) => {
    assert.ok(e instanceof McpError);
    assert.equal(e.code, -32602);
    assert.match(e.message, /Strumento sconosciuto/);
    return true;
  });
});

await controlla("many requests at once", async () => {
  const richieste = [];
  for (let i = 0; i < 50; i++) {
    const percorso = i % 2 ? "src/a.c" : `src/libero-${i}.c`;
    richieste.push(client.callTool({ name: "drumo_file", arguments: { percorso } }).then((e) => [percorso, testoDi(e)]));
  }
  for (const [percorso, testo] of await Promise.all(richieste))
    assert.equal(testo, percorso === "src/a.c" ? toccato : `Nessun altro ramo tocca ${percorso}.`);
});

await client.close();
assert.equal(errori, "");
console.log(controlli.join("\n"));
