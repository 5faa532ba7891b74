// The panel in a real browser while two candidates of the queue are verified
// side by side: a person sees that verifications run, which branches each
// holds and the last lines of its output, before any of them ends.
//
// Usage: node verifiche.mjs <DrumoApp> <drumo>
// Exit status 0 when every check passes, 77 when playwright-core or
// chromium is not installed, 1 on the first failure.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ambienteGit } from "../supporto/ambiente_git.mjs";

const qui = path.dirname(fileURLToPath(import.meta.url));
const [drumoApp, drumo] = process.argv.slice(2).map((p) => p && path.resolve(p));
const browser = (process.env.PATH || "/usr/bin").split(":").map((d) => path.join(d, "chromium")).find((p) => fs.existsSync(p));
if (!fs.existsSync(path.join(qui, "node_modules", "playwright-core", "package.json")) || !browser) {
  console.error("playwright-core o chromium mancanti: salto");
  process.exit(77);
}
const { chromium } = await import("playwright-core");

const tmp = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "drumo-verifiche-")));
const casa = path.join(tmp, "casa");
const progetto = path.join(tmp, "negozio");
fs.mkdirSync(casa);
fs.mkdirSync(progetto);
const ambiente = { ...process.env, DRUMO_HOME: casa, ...ambienteGit };
const sh = (riga, cartella) => execFileSync("/bin/sh", ["-c", riga], { cwd: cartella, env: ambiente, stdio: "pipe" }).toString();
const cancello = path.join(tmp, "cancello");
fs.writeFileSync(path.join(progetto, "drumo.toml"),
  `verifica = 'echo compilo la cassa; while [ ! -e ${cancello} ]; do sleep 0.1; done'\nparallelo = 2\n`);
sh("git init -q -b main && git add drumo.toml && git commit -qm inizio", progetto);
sh(`"${drumoApp}" guarda .`, progetto);
for (const nome of ["uno", "due"]) {
  const w = path.join(tmp, nome);
  sh(`git worktree add -q -b ${nome} "${w}"`, progetto);
  sh(`echo ${nome} > ${nome}.txt && git add ${nome}.txt && git commit -qm ${nome} && "${drumo}" pronto ${nome}`, w);
}

const app = spawn(drumoApp, ["corri", "--porta", "0", "--ogni", "0.3"], { cwd: progetto, env: ambiente, stdio: "ignore" });
let chiuso = null;
process.on("exit", () => {
  if (app.exitCode === null) app.kill("SIGKILL");
  fs.rmSync(tmp, { recursive: true, force: true });
});
const aspetta = async (cosa, prova, secondi = 30) => {
  const fine = Date.now() + secondi * 1000;
  for (;;) {
    const r = await prova();
    if (r) return r;
    if (Date.now() > fine) throw new Error(`non è successo in ${secondi} s: ${cosa}`);
    await new Promise((ok) => setTimeout(ok, 100));
  }
};
const fileUrl = path.join(casa, "pannello.url");
const indirizzo = await aspetta("pannello.url scritto", () => fs.existsSync(fileUrl) && fs.readFileSync(fileUrl, "utf8").trim());

const argomenti = ["--disable-gpu", "--no-first-run", "--disable-background-networking"];
if (process.getuid?.() === 0) argomenti.push("--no-sandbox");
chiuso = await chromium.launch({ executablePath: browser, headless: true, args: argomenti });
try {
  const pagina = await (await chiuso.newContext({ viewport: { width: 1280, height: 900 }, locale: "it-IT" })).newPage();
  const errori = [];
  pagina.on("pageerror", (e) => errori.push(String(e)));
  await pagina.goto(indirizzo);
  const riquadro = pagina.locator(".riquadro", { has: pagina.getByRole("heading", { name: "Verifiche" }) });
  // Both at once, the second holding both branches, each with its output.
  await aspetta("due verifiche in corso", async () => (await riquadro.locator("ul.in-corso > li").count()) === 2);
  const voci = riquadro.locator("ul.in-corso > li");
  await aspetta("l'uscita delle verifiche", async () => (await voci.nth(1).innerText()).includes("compilo la cassa"));
  assert.match(await voci.nth(0).innerText(), /^in corso uno · da /);
  assert.match(await voci.nth(1).innerText(), /^in corso uno, due · da /);
  // Once they end, the box is the last verification again.
  fs.writeFileSync(cancello, "");
  await pagina.getByRole("heading", { name: "Ultima verifica" }).waitFor();
  assert.equal(await pagina.locator("ul.in-corso").count(), 0);
  assert.deepEqual(errori, []);
} finally {
  await chiuso.close();
  app.kill("SIGTERM");
}
