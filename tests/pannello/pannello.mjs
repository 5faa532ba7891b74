// DrumoApp's panel in a real browser: Debian's chromium, headless, driven by
// playwright-core, against a real project with agent worktrees and the real
// DrumoApp running. It clicks what a person would click and saves
// screenshots of a project with a conflict, a failed verification and a
// reservation.
//
// Usage: node pannello.mjs <DrumoApp> <drumo> <folder for the screenshots>
// Exit status 0 when every check passes, 77 when playwright-core (run
// `npm ci` in this folder) or chromium is not installed, 1 on the first
// failure, a driver that does not load or a browser that does not start
// among them.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ambienteGit } from "../supporto/ambiente_git.mjs";

const qui = path.dirname(fileURLToPath(import.meta.url));
const [drumoApp, drumo, cartellaFoto] = process.argv.slice(2).map((p) => p && path.resolve(p));
for (const p of [drumoApp, drumo]) {
  if (!p || !fs.existsSync(p)) {
    console.error(`uso: node pannello.mjs <DrumoApp> <drumo> <cartella>; programma non trovato: ${p}`);
    process.exit(1);
  }
}

// Skipped only where the driver or the browser is not installed at all: once
// both are, a driver that does not load on this Node.js or a browser that
// does not start is a failure.
const browser = (process.env.PATH || "/usr/bin")
  .split(":")
  .map((d) => path.join(d, "chromium"))
  .find((p) => fs.existsSync(p));
const driver = path.join(qui, "node_modules", "playwright-core");
if (!fs.existsSync(path.join(driver, "package.json"))) {
  console.error(`playwright-core mancante in ${path.join(qui, "node_modules")}: lancia npm ci in ${qui}`);
  process.exit(77);
}
if (!browser) {
  console.error("chromium non c'è: installa il pacchetto chromium di Debian");
  process.exit(77);
}
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (e) {
  console.error(`playwright-core non si carica su Node.js ${process.version}: ${e.stack ?? e}`);
  process.exit(1);
}

// ---- A real project: a repository and three agent worktrees ----

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "drumo-pannello-")));
const casa = path.join(tmp, "casa");
const progetto = path.join(tmp, "negozio");
fs.mkdirSync(casa);
fs.mkdirSync(progetto);
const ambiente = { ...process.env, DRUMO_HOME: casa, ...ambienteGit };
const git = (cartella, ...argomenti) =>
  execFileSync("/usr/bin/git", argomenti, { cwd: cartella, env: { ...ambiente, DRUMO_IO: "1" }, stdio: "pipe" }).toString();
const esegui = (programma, argomenti, cartella) =>
  execFileSync(programma, argomenti, { cwd: cartella, env: ambiente, stdio: "pipe" }).toString();
const scrivi = (cartella, file, testo) => {
  fs.mkdirSync(path.dirname(path.join(cartella, file)), { recursive: true });
  fs.writeFileSync(path.join(cartella, file), testo);
};
const salva = (cartella, file, testo, messaggio) => {
  scrivi(cartella, file, testo);
  git(cartella, "add", file);
  git(cartella, "commit", "-q", "-m", messaggio);
};

git(progetto, "init", "-q", "-b", "main");
salva(progetto, "LEGGIMI.md", "Il negozio\n", "inizio");
const worktree = {};
for (const nome of ["uno", "due"]) {
  worktree[nome] = path.join(tmp, "negozio-" + nome);
  git(progetto, "worktree", "add", "-q", "-b", nome, worktree[nome]);
}
esegui(drumoApp, ["guarda", progetto], progetto);
// The agent's program: a stand-in that reads lines and prints them back.
const eco = path.join(tmp, "eco");
fs.writeFileSync(eco, '#!/bin/sh\necho "pronto in $(pwd)"\nwhile read riga; do echo "eco: $riga"; done\n', { mode: 0o755 });
{
  const c = JSON.parse(fs.readFileSync(path.join(casa, "config.json"), "utf8"));
  c.agente = [eco];
  fs.writeFileSync(path.join(casa, "config.json"), JSON.stringify(c));
}
// DrumoApp's own tmux server lives on a socket in the data folder: ended with the test.
process.on("exit", () => {
  try {
    execFileSync("tmux", ["-S", path.join(casa, "tmux.sock"), "kill-server"], { stdio: "ignore" });
  } catch (e) {
    // No server was started, or tmux is not there.
  }
});

// ---- DrumoApp running, on a port the system picks ----

const app = spawn(drumoApp, ["corri", "--porta", "0", "--ogni", "0.3"], {
  cwd: progetto,
  env: ambiente,
  stdio: ["ignore", "pipe", "pipe"],
});
let uscitaApp = "";
app.stdout.on("data", (d) => (uscitaApp += d));
app.stderr.on("data", (d) => (uscitaApp += d));
let chiuso = null;
process.on("exit", () => {
  if (app.exitCode === null) app.kill("SIGKILL");
  fs.rmSync(tmp, { recursive: true, force: true });
});

const aspetta = async (cosa, prova, secondi = 20) => {
  const fine = Date.now() + secondi * 1000;
  for (;;) {
    const r = await prova();
    if (r) return r;
    if (Date.now() > fine) throw new Error(`non è successo in ${secondi} s: ${cosa}\nDrumoApp:\n${uscitaApp}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
};
const fileUrl = path.join(casa, "pannello.url");
const indirizzo = await aspetta("pannello.url scritto", () => fs.existsSync(fileUrl) && fs.readFileSync(fileUrl, "utf8").trim());
assert.match(indirizzo, /^http:\/\/127\.0\.0\.1:\d+\/\?t=[0-9a-f]{64}$/);
assert.equal(fs.statSync(fileUrl).mode & 0o777, 0o600);
// Its output is a pipe, not a terminal: the token stays out of what a log keeps.
// The line may come through the pipe a moment after the file is written.
await aspetta("la riga del pannello", () => uscitaApp.includes("Drumo: il pannello è su " + indirizzo.replace(/\?t=.*/, "") + ": "));
assert.ok(!uscitaApp.includes(new URL(indirizzo).searchParams.get("t")), uscitaApp);

const argomenti = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
if (process.getuid?.() === 0) argomenti.push("--no-sandbox");
chiuso = await chromium.launch({ executablePath: browser, headless: true, args: argomenti });
const contesto = await chiuso.newContext({ viewport: { width: 1280, height: 800 }, locale: "it-IT" });
const pagina = await contesto.newPage();
pagina.setDefaultTimeout(20000);
const erroriPagina = [];
pagina.on("pageerror", (e) => erroriPagina.push(String(e)));

const nonTrovati = [];
pagina.on("response", (r) => { if (r.status() === 404) nonTrovati.push(r.url()); });

try {
  await pagina.goto(indirizzo);
  // The token leaves the address bar; the cookie carries it from now on.
  await aspetta("indirizzo senza gettone", async () => !new URL(pagina.url()).search);
  const sezione = pagina.locator("section.progetto", { has: pagina.getByRole("heading", { name: "negozio" }) });
  await sezione.waitFor();
  // The registry's age in Drumo's words: "adesso", "2 minuti fa".
  assert.match(await pagina.locator("#linea").innerText(), /^In diretta · registro aggiornato (adesso|\d+ \S+ fa)$/);
  const sessione = (ramo) => sezione.locator("li.sessione", { has: pagina.locator(".ramo", { hasText: new RegExp(`^${ramo}$`) }) });
  await sessione("uno").waitFor();
  await sessione("due").waitFor();

  // ---- A commit in a worktree shows without reloading ----
  await pagina.evaluate(() => (window.segnoDellaProva = "stessa pagina"));
  assert.equal(await sessione("due").locator(".sessione-file").innerText(), "nessun file");
  salva(worktree.due, "src/cassa.c", "int totale;\n", "la cassa");
  // The commit itself: a pass between its add and its commit shows the new
  // folder as "src/", one file too.
  await aspetta("il commit di due sulla pagina", async () => (await sessione("due").innerText()).includes("src/cassa.c"), 15);
  await sessione("due").locator(".sessione-file", { hasText: "1 file" }).waitFor({ timeout: 15000 });
  assert.equal(await pagina.evaluate(() => window.segnoDellaProva), "stessa pagina");

  // ---- Unsaved files are counted as files, in the singular when one ----
  scrivi(worktree.uno, "src/menu.c", "int voci;\n");
  await sessione("uno").locator(".sessione-file", { hasText: /^1 file non salvato/ }).waitFor({ timeout: 15000 });

  // ---- An agent that waits for the person, through its hook ----
  const gancio = (evento) =>
    execFileSync(drumo, ["hook"], { cwd: worktree.due, env: ambiente, input: JSON.stringify(evento), stdio: "pipe" }).toString();
  assert.equal(gancio({ hook_event_name: "Notification", session_id: "s-due", cwd: worktree.due,
    message: "Claude needs your permission to use Bash", notification_type: "permission_prompt" }), "");
  await sessione("due").locator(".etichetta", { hasText: "aspetta te" }).waitFor({ timeout: 15000 });
  assert.ok((await sessione("due").innerText()).includes("Chiede un permesso"));
  assert.match(await pagina.title(), /^\(1\) /);
  assert.ok((await sezione.locator(".sommario").innerText()).includes("1 aspetta te"));
  fs.mkdirSync(cartellaFoto, { recursive: true });
  await pagina.screenshot({ path: path.join(cartellaFoto, "aspetta-1280x800.png") });
  await pagina.setViewportSize({ width: 390, height: 844 });
  await pagina.screenshot({ path: path.join(cartellaFoto, "aspetta-390x844.png") });
  await pagina.setViewportSize({ width: 1280, height: 800 });
  // Its next tool event clears it.
  assert.equal(gancio({ hook_event_name: "PreToolUse", session_id: "s-due", cwd: worktree.due,
    tool_name: "Bash", tool_input: { command: "ls" } }), "");
  await sessione("due").locator(".etichetta", { hasText: "aspetta te" }).waitFor({ state: "detached", timeout: 15000 });
  assert.doesNotMatch(await pagina.title(), /^\(/);

  // ---- A session's changes: a line removed, a line added, markup as text ----
  salva(worktree.due, "src/cassa.c", "int totale;\nint resto; // <img src=x onerror=alert(1)><b>grassetto</b>\n", "il resto");
  // Not saved yet: a line removed and one added, and a new file.
  scrivi(worktree.due, "src/cassa.c", "long totale;\nint resto; // <img src=x onerror=alert(1)><b>grassetto</b>\n");
  scrivi(worktree.due, "src/sconti.c", "int sconto;\n");
  await sezione.getByRole("button", { name: "Modifiche di due" }).click();
  const modifiche = pagina.getByRole("dialog", { name: "Modifiche di due" });
  await modifiche.locator(".diff .aggiunta", { hasText: "<img src=x onerror=alert(1)><b>grassetto</b>" }).first().waitFor();
  assert.equal(await modifiche.locator(".diff img, .diff b").count(), 0);
  const testoModifiche = await modifiche.innerText();
  assert.ok(testoModifiche.includes("2 commit rispetto a main"), testoModifiche);
  // The uncommitted changes apart, with the removed line and its number.
  await modifiche.getByText("Non ancora salvate").waitFor();
  const nonSalvate = modifiche.locator(".modifiche-file").last();
  assert.equal(await nonSalvate.locator(".diff .tolta .t").innerText(), "int totale;");
  assert.equal(await nonSalvate.locator(".diff .aggiunta .t").innerText(), "long totale;");
  assert.equal(await nonSalvate.locator(".diff .aggiunta .n").nth(1).innerText(), "1");
  assert.ok(testoModifiche.includes("src/sconti.c"), testoModifiche);
  fs.mkdirSync(cartellaFoto, { recursive: true });
  await pagina.screenshot({ path: path.join(cartellaFoto, "modifiche-1280x800.png") });
  await pagina.setViewportSize({ width: 390, height: 844 });
  await pagina.screenshot({ path: path.join(cartellaFoto, "modifiche-390x844.png") });
  await pagina.setViewportSize({ width: 1280, height: 800 });
  await modifiche.getByRole("button", { name: "Chiudi" }).click();
  await modifiche.waitFor({ state: "hidden" });
  fs.rmSync(path.join(worktree.due, "src/sconti.c"));
  git(worktree.due, "checkout", "--", "src/cassa.c");

  // ---- The agent's own session: started from the panel, its screen shown, a line sent and echoed ----
  await sezione.getByRole("button", { name: "Terminale di uno" }).click();
  const term = pagina.getByRole("dialog", { name: "Terminale di uno" });
  await term.locator("#terminale-stato", { hasText: "L'agente non è avviato." }).waitFor();
  await term.getByRole("button", { name: "Avvia l'agente" }).click();
  await term.locator("#terminale-schermo", { hasText: "pronto in " + worktree.uno }).waitFor({ timeout: 15000 });
  await term.getByLabel("Scrivi all'agente").fill("ciao <b>agente</b> $HOME");
  await term.getByRole("button", { name: "Invia" }).click();
  await term.locator("#terminale-schermo", { hasText: "eco: ciao <b>agente</b> $HOME" }).waitFor({ timeout: 15000 });
  assert.equal(await term.locator("#terminale-schermo b").count(), 0);
  assert.equal(await term.getByLabel("Scrivi all'agente").inputValue(), "");
  await pagina.screenshot({ path: path.join(cartellaFoto, "terminale-1280x800.png") });
  await pagina.setViewportSize({ width: 390, height: 844 });
  await pagina.screenshot({ path: path.join(cartellaFoto, "terminale-390x844.png") });
  await pagina.setViewportSize({ width: 1280, height: 800 });
  await term.getByRole("button", { name: "Chiudi" }).click();
  await term.waitFor({ state: "hidden" });

  // ---- What is being typed survives the page's redraws ----
  const verifica = sezione.getByLabel("Comando di verifica");
  await verifica.fill("make te");
  salva(worktree.uno, "src/menu.c", "int voci;\n", "il menu");
  await sessione("uno").locator(".sessione-file", { hasText: "1 file" }).waitFor({ timeout: 15000 });
  assert.equal(await verifica.inputValue(), "make te");
  assert.equal(await pagina.evaluate(() => document.activeElement.name), "verifica");
  await sezione.getByRole("button", { name: "Annulla le modifiche" }).click();
  assert.equal(await verifica.inputValue(), "");

  // ---- The guard's switch writes config.json through DrumoApp ----
  const config = () => JSON.parse(fs.readFileSync(path.join(casa, "config.json"), "utf8")).progetti[progetto];
  assert.equal(config().guardia, true);
  // Drumo's refusals send people to the "pannello Rami": it is named so, in
  // words a person sees.
  const rami = sezione.getByRole("group", { name: "Rami" });
  await rami.getByRole("switch", { name: "Guardia di negozio" }).waitFor();
  assert.match(await rami.innerText(), /^Rami\b/i);
  const leva = pagina.getByRole("switch", { name: "Guardia di negozio" });
  assert.equal(await leva.getAttribute("aria-checked"), "true");
  await leva.click();
  await aspetta("guardia spenta in config.json", () => config().guardia === false);
  await pagina.getByRole("switch", { name: "Guardia di negozio", checked: false }).waitFor();
  // And on again, from the keyboard.
  await pagina.getByRole("switch", { name: "Guardia di negozio" }).focus();
  await pagina.keyboard.press("Enter");
  await aspetta("guardia di nuovo accesa", () => config().guardia === true);

  // ---- The agents' sandbox: off and on again, in config.json and in each agent's settings ----
  const sandboxDi = (nome) =>
    JSON.parse(fs.readFileSync(path.join(worktree[nome], ".claude", "settings.local.json"), "utf8")).sandbox.enabled;
  const levaSandbox = rami.getByRole("switch", { name: "Sandbox di negozio" });
  const primaSandbox = (await levaSandbox.getAttribute("aria-checked")) === "true";
  await levaSandbox.click();
  await aspetta("sandbox cambiata in config.json e per uno", () => config().sandbox === !primaSandbox && sandboxDi("uno") === !primaSandbox);
  if (primaSandbox) await sessione("uno").locator(".etichetta", { hasText: "senza sandbox" }).waitFor();
  await rami.getByRole("switch", { name: "Sandbox di negozio" }).click();
  await aspetta("sandbox di nuovo com'era", () => config().sandbox === primaSandbox && sandboxDi("uno") === primaSandbox);

  // ---- The rules form: a verification that fails on one branch, a budget ----
  await sezione.getByLabel("Comando di verifica").fill("test ! -f rotto.txt || { echo '2 test falliti: cassa_test'; exit 1; }");
  await sezione.getByLabel(/Budget al giorno/).fill("5");
  await sezione.getByRole("button", { name: "Salva le regole" }).click();
  await aspetta("drumo.toml e config.json scritti", () => fs.existsSync(path.join(progetto, "drumo.toml")) &&
    fs.readFileSync(path.join(progetto, "drumo.toml"), "utf8").includes("budget = 5.0") && config().budget === 5);

  // ---- A conflict, a failed verification and a reservation ----
  worktree.tre = path.join(tmp, "negozio-tre");
  git(progetto, "worktree", "add", "-q", "-b", "tre", worktree.tre);
  salva(worktree.uno, "LEGGIMI.md", "Il negozio, con la cassa nuova\n", "leggimi per la cassa");
  salva(worktree.tre, "LEGGIMI.md", "Il negozio, con gli sconti\n", "leggimi per gli sconti");
  salva(worktree.due, "rotto.txt", "rotto\n", "un test rotto");
  esegui(drumo, ["prenota", "src/cassa.c", "docs/"], worktree.uno);
  esegui(drumo, ["pronto", "la cassa nuova"], worktree.uno);
  await aspetta("uno nella raccolta", async () => (await sezione.locator(".raccolta").first().innerText().catch(() => "")).includes("uno"), 30);
  esegui(drumo, ["pronto", "il totale della cassa"], worktree.due);
  esegui(drumo, ["pronto", "gli sconti"], worktree.tre);
  esegui(drumoApp, ["spesa", progetto, "3.40"], progetto);
  await sessione("tre").locator(".problema", { hasText: "Si scontra con uno su LEGGIMI.md" }).waitFor({ timeout: 30000 });
  await sezione.locator(".riquadro.guasto", { hasText: "2 test falliti" }).waitFor({ timeout: 30000 });
  await sezione.locator(".prenotazioni", { hasText: "docs/" }).waitFor();
  await sezione.locator(".spesa-cifre", { hasText: "$3.40 di $5.00" }).waitFor();
  // The journal shows what DrumoApp did, newest first.
  await sezione.locator(".diario li", { hasText: "tre" }).first().waitFor();
  // The failed verification's output unfolds.
  await sezione.getByText("Mostra l'uscita").click();
  await sezione.locator("pre.uscita", { hasText: "2 test falliti: cassa_test" }).waitFor();

  fs.mkdirSync(cartellaFoto, { recursive: true });
  await pagina.evaluate(() => window.scrollTo(0, 0));
  await pagina.screenshot({ path: path.join(cartellaFoto, "pannello-1280x800.png") });
  await pagina.screenshot({ path: path.join(cartellaFoto, "pannello-1280-intero.png"), fullPage: true });
  await pagina.setViewportSize({ width: 390, height: 844 });
  await pagina.evaluate(() => window.scrollTo(0, 0));
  await pagina.screenshot({ path: path.join(cartellaFoto, "pannello-390x844.png") });
  await pagina.screenshot({ path: path.join(cartellaFoto, "pannello-390-intero.png"), fullPage: true });
  await pagina.setViewportSize({ width: 1280, height: 800 });

  // ---- A file name that looks like markup stays text ----
  const trappola = "<img src=x onerror=alert(1)><b>x</b>.md";
  esegui(drumo, ["prenota", trappola], worktree.uno);
  await sezione.locator(".prenotazioni li li", { hasText: trappola }).waitFor();
  assert.equal(await sezione.locator(".prenotazioni img, .prenotazioni b").count(), 0);

  // ---- Releasing the reservation from its button empties prenotazioni.json for the branch ----
  await sezione.getByRole("button", { name: "Libera i file di uno" }).click();
  await aspetta("prenotazioni di uno tolte", () => {
    const p = JSON.parse(fs.readFileSync(path.join(casa, "prenotazioni.json"), "utf8"));
    return p[progetto] && !("uno" in p[progetto]);
  });
  await sezione.locator(".prenotazioni").waitFor({ state: "detached" });

  // ---- An agent made from its form, then retired with its button ----
  // The name field shows an example, not a value.
  assert.match(await sezione.getByLabel("Nome dell'agente").getAttribute("placeholder"), /^es\. /);
  await sezione.getByLabel("Nome dell'agente").fill("quattro");
  await sezione.getByRole("button", { name: "Crea l'agente" }).click();
  await sessione("quattro").waitFor({ timeout: 15000 });
  assert.ok(fs.existsSync(path.join(tmp, "negozio-quattro")));
  // With unsaved work it is refused first; then, forced behind a confirmation
  // that says what goes and how the branch comes back, it goes.
  salva(path.join(tmp, "negozio-quattro"), "quattro.txt", "4\n", "il quattro");
  scrivi(path.join(tmp, "negozio-quattro"), "bozza.txt", "a metà\n");
  await sessione("quattro").locator(".sporchi").waitFor({ timeout: 15000 });
  const domande = [];
  const rispondi = (d) => { domande.push(d.message()); d.accept(); };
  pagina.on("dialog", rispondi);
  await sezione.getByRole("button", { name: "Congeda l'agente quattro" }).click();
  await sessione("quattro").waitFor({ state: "detached", timeout: 15000 });
  pagina.off("dialog", rispondi);
  assert.equal(domande.length, 2, domande.join("\n---\n"));
  assert.match(domande[1], /^Congedare quattro a forza\? /);
  assert.match(domande[1], /1 file non salvato/);
  assert.match(domande[1], /git branch quattro [0-9a-f]{40}/);
  assert.ok(!fs.existsSync(path.join(tmp, "negozio-quattro")));
  await sezione.locator(".messaggio", { hasText: "git branch quattro" }).waitFor();

  // ---- Keyboard: / filters, j and k choose, d opens the changes, ? lists the keys ----
  await pagina.locator("body").click({ position: { x: 5, y: 5 } });
  await pagina.keyboard.press("/");
  assert.equal(await pagina.evaluate(() => document.activeElement.id), "filtro");
  await pagina.keyboard.type("due");
  await aspetta("solo due", async () => (await sezione.locator("li.sessione:visible").count()) === 1);
  await pagina.keyboard.press("Escape");
  await aspetta("tutte di nuovo", async () => (await sezione.locator("li.sessione:visible").count()) > 1);
  await pagina.keyboard.press("j");
  await pagina.keyboard.press("j");
  await pagina.keyboard.press("k");
  const primaScelta = await pagina.locator("li.sessione.scelta .ramo").innerText();
  assert.equal(primaScelta, await sezione.locator("li.sessione .ramo").first().innerText());
  await pagina.keyboard.press("d");
  await pagina.getByRole("dialog", { name: "Modifiche di " + primaScelta }).waitFor();
  await pagina.keyboard.press("Escape");
  await pagina.keyboard.press("?");
  await pagina.getByRole("dialog", { name: "Tasti" }).waitFor();
  await pagina.keyboard.press("Escape");
  await pagina.getByRole("dialog", { name: "Tasti" }).waitFor({ state: "hidden" });

  // ---- The rules saved into the main worktree make no session of the trunk ----
  assert.ok(fs.existsSync(path.join(progetto, "drumo.toml")));
  assert.equal(await sessione("main").count(), 0);

  // ---- Delivering asks first and shows what goes in ----
  await sezione.getByRole("button", { name: "Consegna al tronco…" }).click();
  const dialogo = pagina.getByRole("dialog", { name: "Consegna al tronco" });
  await dialogo.waitFor();
  assert.ok((await dialogo.innerText()).includes("leggimi per la cassa"));
  await pagina.keyboard.press("Escape");
  await dialogo.waitFor({ state: "hidden" });
  assert.notEqual(git(progetto, "rev-parse", "main"), git(progetto, "rev-parse", "drumo/raccolta"));
  // When git could not list the commits, the confirmation does not say the
  // trunk has everything already.
  await pagina.route("**/consegna?*", (r) =>
    r.fulfill({ json: { tronco: "main", raccolta: "drumo/raccolta", commit: [], letto: false } }), { times: 1 });
  await sezione.getByRole("button", { name: "Consegna al tronco…" }).click();
  await dialogo.waitFor();
  const nonLetto = await dialogo.innerText();
  assert.ok(nonLetto.includes("Quali commit porta, git ora non lo dice."), nonLetto);
  assert.ok(!nonLetto.includes("ha già tutto"), nonLetto);
  await pagina.keyboard.press("Escape");
  await dialogo.waitFor({ state: "hidden" });
  // A delivery its own checks refuse is said, and no button offers it.
  const rifiuto = "Drumo: il tronco main ha modifiche non salvate in " + progetto + ": salvale o mettile da parte, poi riprova.";
  await pagina.route("**/consegna?*", (r) =>
    r.fulfill({ json: { tronco: "main", raccolta: "drumo/raccolta", commit: ["abc1234 x"], letto: true, rifiuto } }), { times: 1 });
  await sezione.getByRole("button", { name: "Consegna al tronco…" }).click();
  await dialogo.getByRole("alert").filter({ hasText: rifiuto }).waitFor();
  assert.equal(await dialogo.getByRole("button", { name: "Consegna", exact: true }).isVisible(), false);
  await pagina.keyboard.press("Escape");
  await dialogo.waitFor({ state: "hidden" });
  await sezione.getByRole("button", { name: "Consegna al tronco…" }).click();
  await dialogo.getByRole("button", { name: "Consegna", exact: true }).click();
  await aspetta("main consegnato", () => git(progetto, "rev-parse", "main") === git(progetto, "rev-parse", "drumo/raccolta"));
  await sezione.locator(".messaggio", { hasText: "main ora contiene la raccolta con uno" }).waitFor();

  // ---- A DrumoApp that stops shows as a lost connection ----
  app.kill("SIGTERM");
  await aspetta("DrumoApp fermo", () => app.exitCode !== null);
  assert.equal(app.exitCode, 0, uscitaApp);
  assert.ok(!fs.existsSync(fileUrl), "pannello.url resta dopo l'uscita");
  await pagina.locator("#linea[data-stato=perso]").waitFor({ timeout: 10000 });
  assert.match(await pagina.locator("#linea").innerText(), /Connessione persa/);

  // ---- Started again on its port, DrumoApp has the same token: the page reconnects by itself ----
  const porta = new URL(indirizzo).port;
  const ancora = spawn(drumoApp, ["corri", "--porta", porta, "--ogni", "0.3"], { cwd: progetto, env: ambiente, stdio: ["ignore", "pipe", "pipe"] });
  ancora.stdout.on("data", (d) => (uscitaApp += d));
  ancora.stderr.on("data", (d) => (uscitaApp += d));
  process.on("exit", () => { if (ancora.exitCode === null) ancora.kill("SIGKILL"); });
  try {
    await pagina.locator("#linea[data-stato=vivo]").waitFor({ timeout: 30000 });
    assert.equal(fs.readFileSync(fileUrl, "utf8").trim(), indirizzo);
    assert.equal(await pagina.evaluate(() => window.segnoDellaProva), "stessa pagina");
    // An action works again from the same page, with the same cookie.
    await sezione.getByRole("switch", { name: "Guardia git di negozio" }).click();
    await aspetta("guardia git accesa dopo il riavvio", () => config().guardiaGit === true);
  } finally {
    ancora.kill("SIGTERM");
    await aspetta("il secondo DrumoApp fermo", () => ancora.exitCode !== null);
  }

  assert.deepEqual(erroriPagina, []);
  // No favicon.ico or other file missing on any load.
  assert.deepEqual(nonTrovati.filter((u) => !u.includes("/modifiche?") && !u.includes("/terminale?")), []);
  console.log("pannello nel browser: tutto a posto; le foto sono in " + cartellaFoto);
} catch (e) {
  fs.mkdirSync(cartellaFoto, { recursive: true });
  await pagina.screenshot({ path: path.join(cartellaFoto, "pannello-guasto.png"), fullPage: true }).catch(() => {});
  console.error(e);
  console.error("errori della pagina:", erroriPagina);
  console.error("DrumoApp:\n" + uscitaApp);
  process.exitCode = 1;
} finally {
  await chiuso.close().catch(() => {});
  // DrumoApp's pipes would keep Node alive after a failure.
  if (app.exitCode === null) app.kill("SIGKILL");
  process.exit(process.exitCode ?? 0);
}
