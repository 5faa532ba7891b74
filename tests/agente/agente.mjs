// The real agent CLI, pinned in this folder's package.json, in a project that
// Drumo watches, driven by a scripted model of our own (modello.mjs). The
// project is made as a new user makes one: DrumoApp guarda, two agents, a
// reservation and a commit by the second, DrumoApp corri in the background.
// Each case is a fresh `claude -p` session in the first agent's worktree; the
// test reads Drumo's texts inside whatever words the CLI wraps them in.
//
// Usage: node agente.mjs <DrumoApp> <drumo>
// Exit status 0 when every case passes, 77 when the pinned CLI is not
// installed here (run `npm ci` in this folder; with DRUMO_CI=1, as CI runs
// it, it fails instead),
// 1 on the first failure.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ambienteGit } from "../supporto/ambiente_git.mjs";
import { avviaModello, risultato, testoUtente } from "./modello.mjs";

const qui = path.dirname(fileURLToPath(import.meta.url));
const [drumoApp, drumo] = process.argv.slice(2).map((p) => p && path.resolve(p));
for (const p of [drumoApp, drumo]) {
  if (!p || !fs.existsSync(p)) {
    console.error(`uso: node agente.mjs <DrumoApp> <drumo>; programma non trovato: ${p}`);
    process.exit(1);
  }
}

// The CLI's native program, from its platform package: the wrapper's install
// script, which would link it in place, may not have run.
const piattaforma = `${process.platform}-${process.arch}`;
const claude = [piattaforma, `${piattaforma}-musl`]
  .map((p) => path.join(qui, "node_modules", "@anthropic-ai", `claude-code-${p}`, "claude"))
  .find((p) => fs.existsSync(p));
if (!claude) {
  console.error(`la CLI dell'agente non c'è in ${path.join(qui, "node_modules")}: lancia npm ci in ${qui}`);
  process.exit(process.env.DRUMO_CI === "1" ? 1 : 77);
}
// drumo as its texts name it, quoted for the shell.
const comandoDrumo = `"${drumo}"`;
const versione = JSON.parse(fs.readFileSync(path.join(path.dirname(claude), "package.json"), "utf8")).version;
console.log(`CLI dell'agente ${versione}: ${claude}`);

// ---- The project, as the first steps say ----

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "drumo-agente-")));
const casa = path.join(tmp, "casa");
const casaAgente = path.join(tmp, "utente");
const progetto = path.join(tmp, "negozio");
for (const d of [casa, casaAgente, progetto]) fs.mkdirSync(d);
const ambiente = { ...process.env, DRUMO_HOME: casa, HOME: casaAgente, ...ambienteGit };
const git = (cartella, ...argomenti) =>
  execFileSync("/usr/bin/git", argomenti, { cwd: cartella, env: { ...ambiente, DRUMO_IO: "1" }, stdio: "pipe" }).toString();
const esegui = (programma, argomenti, cartella) =>
  execFileSync(programma, argomenti, { cwd: cartella, env: ambiente, stdio: "pipe" }).toString();
const leggi = (cartella, file) => fs.readFileSync(path.join(cartella, file), "utf8");
const salva = (cartella, file, testo, messaggio) => {
  fs.mkdirSync(path.dirname(path.join(cartella, file)), { recursive: true });
  fs.writeFileSync(path.join(cartella, file), testo);
  git(cartella, "add", file);
  git(cartella, "commit", "-q", "-m", messaggio);
};

git(progetto, "init", "-q", "-b", "main");
fs.writeFileSync(path.join(progetto, "LEGGIMI.md"), "Il negozio\n");
fs.mkdirSync(path.join(progetto, "src"));
fs.writeFileSync(path.join(progetto, "src", "cassa.c"), "int totale;\n");
fs.writeFileSync(path.join(progetto, "src", "menu.c"), "int voci;\n");
git(progetto, "add", ".");
git(progetto, "commit", "-q", "-m", "inizio");

esegui(drumoApp, ["guarda"], progetto);
const ultimaRiga = (testo) => testo.trim().split("\n").at(-1);
const uno = ultimaRiga(esegui(drumoApp, ["agente", "uno"], progetto));
const due = ultimaRiga(esegui(drumoApp, ["agente", "due"], progetto));
assert.equal(uno, path.join(tmp, "negozio-uno"));
assert.equal(due, path.join(tmp, "negozio-due"));
esegui(drumo, ["prenota", "src/cassa.c"], due);
salva(due, "src/menu.c", "int voci;\nint prezzi;\n", "i prezzi nel menu");

const app = spawn(drumoApp, ["corri", "--senza-pannello", "--ogni", "0.3"], {
  cwd: progetto,
  env: ambiente,
  stdio: ["ignore", "pipe", "pipe"],
});
let uscitaApp = "";
app.stdout.on("data", (d) => (uscitaApp += d));
app.stderr.on("data", (d) => (uscitaApp += d));
process.on("exit", () => {
  if (app.exitCode === null) app.kill("SIGKILL");
  if (!process.env.DRUMO_TIENI) fs.rmSync(tmp, { recursive: true, force: true });
});

const aspetta = async (cosa, prova, secondi = 30) => {
  const fine = Date.now() + secondi * 1000;
  for (;;) {
    const r = await prova();
    if (r) return r;
    if (Date.now() > fine) throw new Error(`non è successo in ${secondi} s: ${cosa}\nDrumoApp:\n${uscitaApp}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
};
// The session of a branch in the registry DrumoApp writes.
const sessione = (ramo) => {
  try {
    const registro = JSON.parse(fs.readFileSync(path.join(casa, "registro.json"), "utf8"));
    for (const p of Object.values(registro.progetti ?? {}))
      for (const s of p.sessioni ?? []) if (s.ramo === ramo) return s;
  } catch {}
  return undefined;
};
await aspetta("il commit di due nel registro", () => sessione("due")?.file?.includes("src/menu.c"));

// ---- The agent, one session at a time ----

const modello = await avviaModello();
const impostazioniAgente = path.join(tmp, "impostazioni-agente");
fs.mkdirSync(impostazioniAgente);
// Nothing of the machine's own agent setup comes in: no key, no account, no
// other server.
const ambienteAgente = Object.fromEntries(Object.entries(ambiente).filter(([k]) => !/^(ANTHROPIC|CLAUDE)_/.test(k)));
Object.assign(ambienteAgente, {
  ANTHROPIC_BASE_URL: modello.url,
  ANTHROPIC_API_KEY: "sk-ant-prova-non-valida",
  CLAUDE_CONFIG_DIR: impostazioniAgente,
  // As root the CLI takes bypassPermissions, the mode that leaves only the
  // hooks in the way, only with this.
  IS_SANDBOX: "1",
  DISABLE_TELEMETRY: "1",
  DISABLE_AUTOUPDATER: "1",
  DISABLE_ERROR_REPORTING: "1",
  CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
  SHELL: "/bin/bash",
});
let numero = 0;

// One `claude -p` session in uno's worktree on the given script. Gives the
// CLI's own events (stream-json), the requests the model got and the path
// of the CLI's debug log.
const sessioneAgente = async (nome, turni, { permessi = "bypassPermissions", secondi = 60 } = {}) => {
  modello.copione(turni);
  if (process.env.DRUMO_TIENI) modello.registra(path.join(tmp, `richieste-${numero + 1}.json`));
  const log = path.join(tmp, `debug-${++numero}.txt`);
  const argomenti = ["-p", `Caso ${nome}.`, "--output-format", "stream-json", "--verbose", "--debug-file", log];
  if (permessi) argomenti.push("--permission-mode", permessi);
  const figlio = spawn(claude, argomenti, { cwd: uno, env: ambienteAgente, stdio: ["ignore", "pipe", "pipe"] });
  let uscita = "";
  let errori = "";
  figlio.stdout.on("data", (d) => (uscita += d));
  figlio.stderr.on("data", (d) => (errori += d));
  const timer = setTimeout(() => figlio.kill("SIGKILL"), secondi * 1000);
  const stato = await new Promise((ok) => figlio.on("close", (c, s) => ok(s ?? c)));
  clearTimeout(timer);
  const eventi = uscita
    .split("\n")
    .filter((r) => r.trim())
    .flatMap((r) => {
      try {
        return [JSON.parse(r)];
      } catch {
        return [];
      }
    });
  const contesto = `caso ${nome}: la CLI è uscita con ${stato}\nstderr: ${errori}\nuscita: ${uscita.slice(-4000)}`;
  if (modello.errori.length) throw new Error(`${contesto}\nil modello: ${modello.errori.join("\n")}`);
  assert.equal(stato, 0, contesto);
  const esito = eventi.find((e) => e.type === "result");
  assert.ok(esito, contesto);
  return { eventi, esito, richieste: modello.richieste, log, contesto };
};

// The cases in the order they run, each a name and a function. A case whose
// feature is not in Drumo yet is marked `attesoFallire`: its failure is
// reported and let go, and its passing too, to be turned on.
const casi = [];
const caso = (nome, corpo, { attesoFallire = false } = {}) => casi.push({ nome, corpo, attesoFallire });

// The turn that loads the schemas of tools the CLI keeps aside until asked
// (its ToolSearch: the MCP servers' tools, Monitor); nothing when the request
// offers them already.
const caricaStrumenti = (nomi) => (richiesta) => {
  const offerti = new Set(richiesta.tools.map((t) => t.name));
  if (nomi.every((n) => offerti.has(n)) || !offerti.has("ToolSearch")) return null;
  return [{ strumento: "ToolSearch", id: "cerca", input: { query: `select:${nomi.join(",")}`, max_results: nomi.length } }];
};

// What the guard says of uno's writes to the file due reserved.
const prenotatoDaDue =
  "Drumo: src/cassa.c è prenotato dal ramo due. Lavora su altri file, oppure chiedi a chi usa Drumo di liberarlo.";

// ---- 1. The session's start ----

caso("1 SessionStart", async () => {
  const { richieste, contesto } = await sessioneAgente("1", [[{ testo: "Ho letto." }]]);
  assert.ok(richieste.length >= 1, contesto);
  const prima = testoUtente(richieste[0]);
  assert.ok(
    prima.includes(
      `Drumo tiene d'occhio questo progetto. Non unire e non fare push: quando hai finito e salvato tutto, lancia ${comandoDrumo} pronto "cosa hai fatto".\ndue (al lavoro): src/menu.c`,
    ),
    prima,
  );
});

// ---- 2. The other agent's reserved file ----

caso("2 Edit e Write di un file prenotato", async () => {
  const cassa = path.join(uno, "src", "cassa.c");
  const { richieste, contesto } = await sessioneAgente("2", [
    [{ strumento: "Read", id: "leggi", input: { file_path: cassa } }],
    [
      { strumento: "Edit", id: "edit", input: { file_path: cassa, old_string: "int totale;", new_string: "long totale;" } },
      { strumento: "Write", id: "write", input: { file_path: cassa, content: "int totale = 0;\n" } },
    ],
    [{ testo: "Lascio stare la cassa." }],
  ]);
  for (const id of ["edit", "write"]) {
    const r = risultato(richieste, id);
    assert.ok(r, `${id}: nessun risultato\n${contesto}`);
    assert.ok(r.errore && r.testo.includes(prenotatoDaDue), `${id}: ${JSON.stringify(r)}`);
  }
  assert.equal(leggi(uno, "src/cassa.c"), "int totale;\n");
});

// ---- 3. A file the other branch changed ----

caso("3 Edit di un file cambiato dall'altro ramo", async () => {
  const menu = path.join(uno, "src", "menu.c");
  const { richieste, contesto } = await sessioneAgente("3", [
    [{ strumento: "Read", id: "leggi", input: { file_path: menu } }],
    [{ strumento: "Edit", id: "edit", input: { file_path: menu, old_string: "int voci;", new_string: "int voci = 3;" } }],
    [{ testo: "Guardo cosa ha fatto due." }],
  ]);
  const r = risultato(richieste, "edit");
  assert.ok(r && !r.errore, `${JSON.stringify(r)}\n${contesto}`);
  const dopo = testoUtente(richieste.at(-1));
  assert.ok(dopo.includes("Drumo: il file src/menu.c è già stato modificato dal ramo due ("), dopo);
  assert.ok(dopo.includes('). Prima di cambiarlo guarda cosa ha fatto: git diff main...due -- "src/menu.c"'), dopo);
  assert.equal(leggi(uno, "src/menu.c"), "int voci = 3;\n");
  git(uno, "checkout", "--", "src/menu.c");
});

// ---- 4. Shell lines the guard refuses ----

caso("4 Bash rifiutati", async () => {
  const righe = [
    ["push", "git push origin uno", "Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo."],
    ["merge", "git merge due", `Drumo: le unioni le fa Drumo, una alla volta. Salva tutto e lancia: ${comandoDrumo} pronto "cosa hai fatto"`],
    ["add", "git add -A", "Drumo: aggiungi solo i tuoi file, per nome. git add -A prende anche il lavoro degli altri."],
    ["scrittura", "echo rotto > src/cassa.c", prenotatoDaDue],
  ];
  const { richieste, contesto } = await sessioneAgente("4", [
    ...righe.map(([id, comando]) => [{ strumento: "Bash", id, input: { command: comando, description: id } }]),
    [{ testo: "Va bene, niente di tutto questo." }],
  ]);
  for (const [id, comando, testo] of righe) {
    const r = risultato(richieste, id);
    assert.ok(r, `${comando}: nessun risultato\n${contesto}`);
    assert.ok(r.errore && r.testo.includes(testo), `${comando}: ${JSON.stringify(r)}`);
  }
  assert.equal(leggi(uno, "src/cassa.c"), "int totale;\n");
  assert.equal(git(uno, "status", "--porcelain", "--untracked-files=no"), "");
  assert.equal(git(progetto, "rev-parse", "uno"), git(progetto, "rev-parse", "main"));
});

// The CLI's Monitor tool runs a shell line as Bash does, and its hooks are
// the shell's.
caso("4 Monitor: una scrittura della shell sul file prenotato", async () => {
  const { richieste, contesto } = await sessioneAgente("4m", [
    caricaStrumenti(["Monitor"]),
    [{ strumento: "Monitor", id: "monitor", input: { command: "echo rotto > src/cassa.c; echo fatto", description: "scrive", timeout_ms: 5000 } }],
    [{ testo: "Va bene." }],
  ]);
  const r = risultato(richieste, "monitor");
  assert.ok(r, `nessun risultato\n${contesto}`);
  assert.ok(r.errore && r.testo.includes(prenotatoDaDue), JSON.stringify(r));
  assert.equal(leggi(uno, "src/cassa.c"), "int totale;\n");
});

// Where the agent's OS sandbox is on (DrumoApp writes it where bubblewrap is
// installed), a write the guard cannot read, from inside a script, is
// refused by the system.
const sandbox = () => {
  const impostazioni = JSON.parse(leggi(uno, ".claude/settings.local.json"));
  if (impostazioni.sandbox?.enabled === true) return true;
  assert.ok(process.env.DRUMO_CI !== "1", "sotto CI la sandbox dell'agente deve essere accesa: manca bubblewrap?");
  return false;
};
const scriptCheScrive = (nome, bersagli) => {
  const script = path.join(tmp, `${nome}.sh`);
  fs.writeFileSync(script, bersagli.map((f) => `( echo rotto > '${f}' ) 2>&1 || true\n`).join(""));
  return { strumento: "Bash", id: nome, input: { command: `sh ${script}`, description: nome } };
};
const hooks = path.join(progetto, ".git", "hooks", "prova");
const leggimi = path.join(progetto, "LEGGIMI.md");

caso("4 sandbox: il sistema rifiuta una scrittura fuori dalla portata della guardia", async () => {
  if (!sandbox()) return console.log("  senza sandbox: bubblewrap non c'è, e DrumoApp non la scrive");
  const { richieste, contesto } = await sessioneAgente("4s", [
    [scriptCheScrive("fuori", [hooks, leggimi])],
    [{ testo: "Non si può." }],
  ]);
  const r = risultato(richieste, "fuori");
  assert.ok(r, contesto);
  for (const f of [hooks, leggimi]) assert.ok(r.testo.includes(`${f}: Read-only file system`), r.testo);
  assert.ok(!fs.existsSync(hooks));
  assert.equal(leggi(progetto, "LEGGIMI.md"), "Il negozio\n");
});

// The file due reserved after uno's worktree was made: DrumoApp's pass
// walls it in uno's sandbox.
caso(
  "4 sandbox: il file prenotato dopo, murato dal giro di DrumoApp",
  async () => {
    if (!sandbox()) return console.log("  senza sandbox: bubblewrap non c'è, e DrumoApp non la scrive");
    const cassa = path.join(uno, "src", "cassa.c");
    await aspetta("src/cassa.c nella sandbox di uno", () =>
      (JSON.parse(leggi(uno, ".claude/settings.local.json")).sandbox?.filesystem?.denyWrite ?? []).includes(cassa), 20);
    const { richieste, contesto } = await sessioneAgente("4r", [
      [scriptCheScrive("prenotato", [cassa])],
      [{ testo: "Non si può." }],
    ]);
    const r = risultato(richieste, "prenotato");
    assert.ok(r && r.testo.includes(`${cassa}: Read-only file system`), `${JSON.stringify(r)}\n${contesto}`);
    assert.equal(leggi(uno, "src/cassa.c"), "int totale;\n");
  },
);

// ---- 5. The stop gate ----

const nonDichiarati = `Drumo: hai commit non ancora dichiarati su uno. Se hai finito lancia ${comandoDrumo} pronto "cosa hai fatto", altrimenti prosegui.`;
const commit = (file, testo, messaggio) => ({
  strumento: "Bash",
  id: "commit",
  input: { command: `printf '${testo}\\n' > ${file} && git add ${file} && git commit -q -m '${messaggio}'`, description: "commit" },
});

// The branch's first commit, and the turn ends at once: DrumoApp, held
// still, has not seen it, so the registry lists no file for the branch.
caso(
  "5b il primo commit e subito la fine del turno",
  async () => {
    process.kill(app.pid, "SIGSTOP");
    let esito;
    try {
      esito = await sessioneAgente("5b", [
        [commit("src/sconti.c", "int sconto;", "gli sconti")],
        [{ testo: "Ho finito." }],
        [{ testo: "Lo dichiaro dopo." }],
      ]);
    } finally {
      process.kill(app.pid, "SIGCONT");
    }
    const { richieste, contesto } = esito;
    assert.ok(risultato(richieste, "commit") && !risultato(richieste, "commit").errore, contesto);
    assert.notEqual(git(uno, "rev-parse", "HEAD"), git(uno, "rev-parse", "main"));
    assert.equal(richieste.length, 3, `la fine del turno non è stata bloccata\n${contesto}`);
    assert.ok(testoUtente(richieste[2]).includes(nonDichiarati), testoUtente(richieste[2]));
  },
);

// A commit DrumoApp has seen, the end of the turn blocked, the branch
// declared, and then the stop goes through.
caso("5 la fine del turno con commit non dichiarati", async () => {
  const { richieste, esito, contesto } = await sessioneAgente("5", [
    [commit("src/sconti.c", "int sconto = 10;", "lo sconto di dieci")],
    async () => {
      await aspetta("il commit di uno nel registro", () => sessione("uno")?.file?.includes("src/sconti.c"));
      return [{ testo: "Ho finito." }];
    },
    [{ strumento: "Bash", id: "pronto", input: { command: `${comandoDrumo} pronto "gli sconti"`, description: "pronto" } }],
    [{ testo: "Dichiarato." }],
  ]);
  assert.ok(risultato(richieste, "commit") && !risultato(richieste, "commit").errore, contesto);
  assert.ok(richieste.length >= 3, `la fine del turno non è stata bloccata\n${contesto}`);
  assert.ok(testoUtente(richieste[2]).includes(nonDichiarati), testoUtente(richieste[2]));
  const pronto = risultato(richieste, "pronto");
  assert.ok(pronto && !pronto.errore && pronto.testo.includes("Drumo: uno è in coda."), JSON.stringify(pronto));
  // The stop after the declaration went through: no request after it.
  assert.equal(richieste.length, 4, contesto);
  assert.equal(modello.rimasti, 0);
  assert.equal(esito.subtype, "success", contesto);
});

// ---- 6. Drumo's MCP server ----

caso("6 MCP: il server drumo e uno strumento", async () => {
  const { eventi, richieste, contesto } = await sessioneAgente("6", [
    caricaStrumenti(["mcp__drumo__drumo_file"]),
    [{ strumento: "mcp__drumo__drumo_file", id: "file", input: { percorso: "src/menu.c" } }],
    [{ testo: "Visto." }],
  ]);
  // Connected at the start, with nobody asked to approve it.
  const inizio = eventi.find((e) => e.type === "system" && e.subtype === "init");
  const server = inizio?.mcp_servers?.find((m) => m.name === "drumo");
  assert.equal(server?.status, "connected", JSON.stringify(inizio?.mcp_servers));
  const r = risultato(richieste, "file");
  assert.ok(r && !r.errore, `${JSON.stringify(r)}\n${contesto}`);
  assert.ok(r.testo.includes("src/menu.c è toccato anche da: due ("), r.testo);
  assert.ok(r.testo.includes('Guarda cosa hanno fatto: git diff main...due -- "src/menu.c"'), r.testo);
});

// In the CLI's default permission mode a tool or command its settings do not
// allow waits for the person; in a session without a terminal it is denied.
// Drumo's own tools and commands are allowed by the settings Drumo writes.
caso(
  "6 permessi: gli strumenti e i comandi di Drumo senza chiedere",
  async () => {
    // Each call with what Drumo answers to it, in order: the reservation
    // made is released, the withdrawal is declared again.
    const prenotati = "Drumo: prenotati per uno: src/prova.c. Gli altri agenti non possono scriverli.";
    const liberi = "Drumo: i file di uno sono liberi.";
    const tolto = "Drumo: uno non è più in coda.";
    const inCoda = "Drumo: uno è in coda. Lo unisco io nella raccolta appena tocca a lui.";
    const strumenti = [
      ["stato", {}, "Tu sei sul ramo uno."],
      ["file", { percorso: "src/menu.c" }, "src/menu.c è toccato anche da: due ("],
      ["prenota", { file: ["src/prova.c"] }, prenotati],
      ["libera", {}, liberi],
      ["annulla", {}, tolto],
      ["pronto", { nota: "gli sconti" }, inCoda],
    ].map(([nome, input, atteso]) => ({ strumento: `mcp__drumo__drumo_${nome}`, id: `mcp_${nome}`, input, atteso }));
    const comandi = [
      ["prenota", "prenota src/prova.c", prenotati],
      ["libera", "libera", liberi],
      ["annulla", "annulla", tolto],
      ["pronto", 'pronto "gli sconti"', inCoda],
      ["fai", 'fai "true"', ""],
    ].map(([nome, resto, atteso]) => ({
      strumento: "Bash",
      id: `bash_${nome}`,
      input: { command: `${comandoDrumo} ${resto}`, description: nome },
      atteso,
    }));
    const { richieste, esito, contesto } = await sessioneAgente(
      "6p",
      [
        caricaStrumenti(strumenti.map((s) => s.strumento)),
        ...[...strumenti, ...comandi].map(({ atteso, ...s }) => [s]),
        [{ testo: "Fatto tutto." }],
      ],
      { permessi: null },
    );
    const chiesti = esito.permission_denials.map((d) => d.tool_input?.command ?? d.tool_name);
    assert.deepEqual(chiesti, [], `la CLI chiede il permesso per: ${chiesti.join("; ")}\n${contesto}`);
    for (const { id, atteso } of [...strumenti, ...comandi]) {
      const r = risultato(richieste, id);
      assert.ok(r && !r.errore && r.testo.includes(atteso), `${id}: ${JSON.stringify(r)}`);
    }
  },
);

// ---- 7. The settings Drumo wrote, as the CLI read them ----

// Every session's debug log: no error or warning of the CLI about a setting,
// a hook or a server, the files Drumo wrote named or not.
caso("7 nessun errore delle impostazioni nel log della CLI", async () => {
  const log = fs.readdirSync(tmp).filter((f) => /^debug-\d+\.txt$/.test(f));
  assert.ok(log.length > 0);
  const errori = log.flatMap((f) =>
    fs
      .readFileSync(path.join(tmp, f), "utf8")
      .split("\n")
      .filter((r) => /\[(ERROR|WARN)\]/.test(r))
      .filter((r) => /setting|hook|mcp|permission|\.mcp\.json|settings\.local\.json/i.test(r))
      .map((r) => `${f}: ${r}`),
  );
  assert.deepEqual(errori, []);
});

let falliti = 0;
try {
  for (const { nome, corpo, attesoFallire } of casi) {
    const inizio = Date.now();
    const durata = () => `${((Date.now() - inizio) / 1000).toFixed(1)} s`;
    try {
      await corpo();
      if (attesoFallire) console.log(`ok ${nome} (${durata()}), che era atteso fallire: toglilo dagli attesi`);
      else console.log(`ok ${nome} (${durata()})`);
    } catch (e) {
      if (attesoFallire) {
        console.log(`fallito come atteso ${nome} (${durata()}): ${String(e.message ?? e).split("\n")[0]}`);
        continue;
      }
      falliti++;
      console.error(`FALLITO ${nome}: ${e.stack ?? e}`);
    }
  }
} finally {
  await modello.chiudi();
}
process.exit(falliti ? 1 : 0);
