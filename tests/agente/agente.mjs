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
const ambienteAgente = {
  ...ambiente,
  ANTHROPIC_BASE_URL: modello.url,
  ANTHROPIC_API_KEY: "sk-ant-prova-non-valida",
  CLAUDE_CONFIG_DIR: impostazioniAgente,
  // As root the CLI leaves only the hooks in the way only inside a sandbox.
  IS_SANDBOX: "1",
  DISABLE_TELEMETRY: "1",
  DISABLE_AUTOUPDATER: "1",
  DISABLE_ERROR_REPORTING: "1",
  CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
  SHELL: "/bin/bash",
};
for (const k of ["ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX"])
  delete ambienteAgente[k];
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

// The cases in the order they run, each a name and a function.
const casi = [];
const caso = (nome, corpo) => casi.push({ nome, corpo });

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

let falliti = 0;
try {
  for (const { nome, corpo } of casi) {
    const inizio = Date.now();
    try {
      await corpo();
      console.log(`ok ${nome} (${((Date.now() - inizio) / 1000).toFixed(1)} s)`);
    } catch (e) {
      falliti++;
      console.error(`FALLITO ${nome}: ${e.stack ?? e}`);
    }
  }
} finally {
  await modello.chiudi();
}
process.exit(falliti ? 1 : 0);
