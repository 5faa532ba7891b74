// The panel's page: it shows the document that DrumoApp sends over its event
// stream and asks DrumoApp to act. Everything from the registry goes in as
// text (textContent), never as markup.
"use strict";

// The token came in the address: the server has set it as a cookie, so the
// address bar and the history need not keep it.
if (location.search.includes("t=")) history.replaceState(null, "", "/");

const $ = (id) => document.getElementById(id);

// Builds an element: attributes as properties or attributes, children as
// nodes or plain text.
function el(tag, attributi, ...figli) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributi || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === "classe") e.className = v;
    else if (k === "testo") e.textContent = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? "" : String(v));
  }
  for (const f of figli.flat()) {
    if (f === null || f === undefined || f === false) continue;
    e.append(f instanceof Node ? f : document.createTextNode(String(f)));
  }
  return e;
}

const dollari = (n) => "$" + Number(n || 0).toFixed(2);
const plurale = (n, uno, tanti) => n + " " + (n === 1 ? uno : tanti);
const idProgetto = (chiave) => "p-" + Array.from(new TextEncoder().encode(chiave), (b) => b.toString(16)).join("");

// ---- Talking to DrumoApp ----

let occupato = false;

async function agisci(azione, corpo, bottone) {
  const dove = corpo.progetto;
  if (occupato) return;
  occupato = true;
  if (bottone) bottone.disabled = true;
  try {
    const r = await fetch("/azione/" + azione, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(corpo),
    });
    const dati = await r.json().catch(() => ({}));
    if (!r.ok) mostra(dove, dati.errore || "DrumoApp ha rifiutato la richiesta (" + r.status + ").", true);
    else mostra(dove, dati.testo, dati.stato !== 0);
    return dati;
  } catch (e) {
    mostra(dove, "Non raggiungo DrumoApp: l'azione non è partita.", true);
  } finally {
    occupato = false;
    if (bottone) bottone.disabled = false;
  }
}

// The answer to an action shows under its project's name, in place of the
// one before: its first line, and the rest (the agents' settings after the
// guard is switched on) folded.
function mostra(progetto, testo, errore) {
  const m = moduli.get(progetto);
  if (!m) return;
  const [prima, ...resto] = String(testo || "").split("\n");
  m.messaggio.replaceChildren(
    el("div", { classe: "messaggio-testo" },
      el("p", {}, prima),
      resto.length ? el("details", { classe: "piega" }, el("summary", {}, "Mostra tutto"), el("pre", { classe: "uscita" }, resto.join("\n"))) : null),
    el("button", { type: "button", classe: "bottone piccolo", "aria-label": "Chiudi il messaggio",
      onclick: () => { m.messaggio.hidden = true; } }, "Chiudi"));
  m.messaggio.dataset.errore = errore ? "si" : "no";
  m.messaggio.hidden = false;
}

// ---- Live: the event stream, and what the page says when it is lost ----

let ultimo = null;
let flusso = null;

function linea(stato, testo) {
  const l = $("linea");
  l.dataset.stato = stato;
  l.textContent = testo;
}

function collega() {
  flusso = new EventSource("/eventi");
  flusso.addEventListener("stato", (e) => {
    const dati = JSON.parse(e.data);
    ultimo = dati;
    disegna(dati);
  });
  flusso.addEventListener("open", () => {
    if (ultimo) linea("vivo", lineaViva(ultimo));
  });
  flusso.addEventListener("error", () => {
    linea("perso", "Connessione persa con DrumoApp: riprovo…");
    // The browser retries on its own while the server answered 200 before;
    // a refusal (a new DrumoApp with another token) closes the stream.
    if (flusso.readyState === EventSource.CLOSED) setTimeout(verificaRitorno, 1500);
  });
}

async function verificaRitorno() {
  try {
    const r = await fetch("/stato");
    if (r.status === 403) {
      // The token outlives DrumoApp: refused means it was replaced.
      linea("perso", "Questa pagina non vale più: il pannello ha un gettone nuovo. Riaprilo con «DrumoApp apri».");
      return;
    }
    if (r.ok) return collega();
  } catch (e) {
    // Not up yet.
  }
  linea("perso", "Connessione persa con DrumoApp: riprovo…");
  setTimeout(verificaRitorno, 1500);
}

function lineaViva(dati) {
  if (!dati.acceso) return "In diretta · il registro non è aggiornato: DrumoApp sta lavorando?";
  return "In diretta · registro aggiornato " + dati.aggiornatoTesto;
}

// ---- Drawing ----

// What the person was doing survives a redraw: the focused control and the
// folded sections that were open, found again by their data-chiave.
function chiaviAperte() {
  const aperti = new Set();
  document.querySelectorAll("details[data-chiave]").forEach((d) => {
    if (d.open) aperti.add(d.dataset.chiave);
  });
  return aperti;
}

const moduli = new Map(); // per project: its forms, built once and kept
const sezioni = new Map(); // per project: its section element

function disegna(dati) {
  const fuoco = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.chiave : null;
  const aperti = chiaviAperte();

  $("titolo").textContent = dati.titolo;
  $("colore").dataset.colore = dati.colore;
  // A mark in the tab's title while someone waits, seen from any other tab.
  document.title = (dati.aspettanoTe ? "(" + dati.aspettanoTe + ") " : "") + dati.titolo + " · Drumo";
  linea(dati.acceso ? "vivo" : "fermo", lineaViva(dati));

  const main = $("progetti");
  const indice = $("indice");
  indice.replaceChildren();
  const visti = new Set();
  if (dati.progetti.length === 0) {
    main.replaceChildren(
      el("p", { classe: "vuoto" }, "Nessun progetto sotto guardia. Accendi la guardia in un progetto con «DrumoApp guarda»."),
    );
    sezioni.clear();
    moduli.clear();
  } else {
    main.querySelectorAll(":scope > .vuoto").forEach((n) => n.remove());
  }
  dati.progetti.forEach((p, i) => {
    visti.add(p.chiave);
    const m = modulo(p);
    const [testa, corpo] = disegnaProgetto(p);
    let s = sezioni.get(p.chiave);
    if (!s) {
      s = el("section", { classe: "progetto", id: idProgetto(p.chiave), "aria-labelledby": idProgetto(p.chiave) + "-nome" },
        testa, m.messaggio, corpo, m.nodo);
      sezioni.set(p.chiave, s);
    } else {
      // Only the live parts are replaced: the forms stay where they are, so
      // what has the focus there keeps it.
      s.replaceChild(testa, s.children[0]);
      s.replaceChild(corpo, s.children[2]);
    }
    // A section moves only when the order of the projects changed.
    const posto = main.children[i];
    if (posto !== s) main.insertBefore(s, posto || null);
    s.dataset.colore = p.colore;
    aggiornaModulo(m, p);
    indice.append(
      el("a", { href: "#" + idProgetto(p.chiave), classe: "indice-voce", "data-colore": p.colore },
        el("span", { classe: "punto", "data-colore": p.colore, "aria-hidden": "true" }), p.nome,
        p.sommario ? el("span", { classe: "muto" }, " · " + p.sommario) : null),
    );
  });
  for (const [k, s] of sezioni) {
    if (!visti.has(k)) {
      s.remove();
      sezioni.delete(k);
      moduli.delete(k);
    }
  }
  indice.hidden = dati.progetti.length < 2;
  if (scelta) segnaScelta();

  document.querySelectorAll("details[data-chiave]").forEach((d) => {
    if (aperti.has(d.dataset.chiave)) d.open = true;
  });
  if (fuoco) {
    const dove = Array.from(document.querySelectorAll("[data-chiave]")).find((n) => n.dataset.chiave === fuoco);
    if (dove && document.activeElement !== dove) dove.focus({ preventScroll: true });
  }
}

function interruttore(p, campo, etichetta, spiegazione) {
  const acceso = !!p[campo];
  const chiave = campo + "|" + p.chiave;
  return el("div", { classe: "interruttore" },
    el("button", {
      type: "button", role: "switch", "aria-checked": acceso ? "true" : "false", classe: "leva",
      "data-chiave": chiave, "aria-label": etichetta + " di " + p.nome, title: spiegazione,
      onclick: (e) => agisci(campo, { progetto: p.chiave, acceso: !acceso }, e.currentTarget),
    }, el("span", { classe: "leva-pallino", "aria-hidden": "true" })),
    el("span", { classe: "interruttore-testo" }, etichetta, el("span", { classe: "muto" }, acceso ? " accesa" : " spenta")),
  );
}

function riquadro(titolo, classe, ...contenuto) {
  return el("div", { classe: "riquadro " + (classe || "") }, el("h3", {}, titolo), ...contenuto);
}

function elencoFile(file, chiave, titolo) {
  if (!file.length) return null;
  if (file.length <= 3) return el("ul", { classe: "file" }, file.map((f) => el("li", {}, f)));
  return el("details", { "data-chiave": chiave, classe: "piega" },
    el("summary", { "data-chiave": chiave + "|s" }, titolo),
    el("ul", { classe: "file" }, file.map((f) => el("li", {}, f))));
}

function disegnaProgetto(p) {
  const id = idProgetto(p.chiave);
  const testa = el("header", { classe: "progetto-testa" },
    el("div", { classe: "progetto-nome" },
      el("span", { classe: "punto grande", "data-colore": p.colore, "aria-hidden": "true" }),
      el("div", {},
        el("h2", { id: id + "-nome" }, p.nome),
        el("p", { classe: "percorso" }, p.chiave, p.tronco ? el("span", { classe: "muto" }, " · tronco " + p.tronco) : null),
        p.sommario ? el("p", { classe: "sommario" }, p.sommario) : null)),
    // Drumo's texts send people to the "pannello Rami": these switches.
    el("div", { classe: "interruttori", role: "group", "aria-labelledby": id + "-rami" },
      el("span", { classe: "interruttori-titolo", id: id + "-rami" }, "Rami"),
      interruttore(p, "guardia", "Guardia", "Le azioni degli agenti passano dalla guardia di Drumo"),
      interruttore(p, "guardiaGit", "Guardia git", "I ganci di git rifiutano push, unioni e file prenotati da altri"),
      interruttore(p, "sandbox", "Sandbox", "La shell degli agenti gira nella loro sandbox: il sistema rifiuta le scritture fuori dal worktree e sui file prenotati da altri")));

  if (!p.registrato)
    return [testa, el("p", { classe: "vuoto attesa" }, "DrumoApp non ha ancora letto questo progetto: compare al prossimo giro.")];

  const griglia = el("div", { classe: "griglia" },
    disegnaSessioni(p),
    disegnaAttenzione(p),
    disegnaCoda(p),
    disegnaVerifica(p),
    disegnaPrenotazioni(p),
    disegnaSemaforo(p),
    p.diario ? disegnaDiario(p) : null);
  return [testa, griglia];
}

// What keeps a branch to be fixed out of the collection.
function testoScontro(sc) {
  if (sc && sc.file.length) return "si scontra con " + sc.con + " su " + sc.file.join(", ");
  return sc && sc.con ? "si scontra con " + sc.con : "non supera la verifica";
}

const classeStato = {
  lavora: "verde", fermo: "spento", pronto: "giallo", inCoda: "giallo", unito: "verde", daSistemare: "rosso",
};

function disegnaSessioni(p) {
  if (!p.sessioni.length)
    return riquadro("Sessioni", "largo", el("p", { classe: "vuoto" }, "Nessun agente al lavoro."));
  const prenotati = new Set(p.prenotazioni.map((r) => r.ramo));
  const righe = p.sessioni.map((s) => {
    const chiave = p.chiave + "|" + s.ramo;
    const bottoni = [];
    if (s.stato === "pronto" || s.stato === "inCoda")
      bottoni.push(el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "ritira|" + chiave,
        onclick: (e) => agisci("ritira", { progetto: p.chiave, ramo: s.ramo }, e.currentTarget) }, "Togli dalla coda"));
    if (s.stato === "daSistemare")
      bottoni.push(el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "riprova|" + chiave,
        onclick: (e) => agisci("riprova", { progetto: p.chiave, ramo: s.ramo }, e.currentTarget) }, "Riprova"));
    if (s.cartella !== p.chiave && s.ramo !== p.tronco && !s.remoto)
      bottoni.push(el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "congeda|" + chiave,
        "aria-label": "Congeda l'agente " + s.ramo,
        onclick: async (e) => {
          const bottone = e.currentTarget;
          if (!confirm("Congedo l'agente " + s.ramo + "? Il suo worktree e il ramo se ne vanno, con le prenotazioni e la dichiarazione."))
            return;
          const r = await agisci("congeda", { progetto: p.chiave, ramo: s.ramo }, bottone);
          // Refused for work that would be lost: what, and how to get the branch back, before forcing.
          if (!r || r.stato === 0 || !String(r.testo).includes("--forza")) return;
          const [prima, ...resto] = String(r.testo).split("\n");
          const perche = prima.replace(/^Drumo: /, "").replace(/[:,] (fai commit, o |dichiaralo pronto e consegna, o )?congedalo con --forza.*$/, ".");
          const riga = resto.join("\n").match(/git branch \S+ [0-9a-f]+/);
          const indietro = riga ? "\n\nI commit del ramo si riportano con:\n" + riga[0] + "\nI file non salvati, invece, no."
            : "\n\nQuello che non è salvato si perde.";
          if (confirm("Congedare " + s.ramo + " a forza? " + perche + indietro))
            agisci("congeda", { progetto: p.chiave, ramo: s.ramo, forza: true }, bottone);
        } }, "Congeda"));
    if (!s.remoto)
      bottoni.push(el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "modifiche|" + chiave,
        "aria-label": "Modifiche di " + s.ramo, onclick: () => apriModifiche(p, s.ramo) }, "Modifiche"));
    if (!s.remoto && s.cartella !== p.chiave)
      bottoni.push(el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "terminale|" + chiave,
        "aria-label": "Terminale di " + s.ramo, onclick: () => apriTerminale(p, s.ramo) }, "Terminale"));
    if (prenotati.has(s.ramo))
      bottoni.push(el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "liberaS|" + chiave,
        onclick: (e) => agisci("libera", { progetto: p.chiave, ramo: s.ramo }, e.currentTarget) }, "Libera i file"));
    const scontro = s.scontro ? testoScontro(s.scontro) : "";
    return el("li", { classe: "sessione", "data-stato": s.stato, "data-aspetta": s.aspetta ? "si" : null,
      "data-progetto": p.chiave, "data-ramo": s.ramo, "data-remoto": s.remoto ? "si" : null,
      hidden: !filtrata(s) },
      el("div", { classe: "sessione-ramo" },
        el("span", { classe: "ramo" }, s.ramo),
        el("span", { classe: "etichetta", "data-colore": classeStato[s.stato] || "spento" }, s.etichetta),
        s.aspetta ? el("span", { classe: "etichetta aspetta", "data-colore": "giallo", title: s.aspetta }, "aspetta te") : null,
        s.remoto ? el("span", { classe: "muto" }, " su " + s.remoto) : null,
        s.sandbox === false ? el("span", { classe: "etichetta", "data-colore": "giallo", title: "La shell di questo agente gira fuori dalla sua sandbox" }, "senza sandbox")
          : s.sandbox ? el("span", { classe: "muto" }, " in sandbox") : null),
      s.aspetta ? el("p", { classe: "aspetta-perche" }, s.aspetta[0].toUpperCase() + s.aspetta.slice(1) + ": rispondigli nel suo terminale.") : null,
      el("div", { classe: "sessione-eta" }, el("span", { classe: "muto" }, "attività "), s.etaTesto),
      el("div", { classe: "sessione-file" },
        s.file.length ? plurale(s.file.length, "file", "file")
          : s.sporchi.length ? null : el("span", { classe: "muto" }, "nessun file"),
        s.sporchi.length ? el("span", { classe: "sporchi" }, (s.file.length ? " · " + s.sporchi.length : plurale(s.sporchi.length, "file", "file")) +
          (s.sporchi.length === 1 ? " non salvato" : " non salvati")) : null,
        elencoFile([...new Set([...s.file, ...s.sporchi])], "file|" + chiave, "Mostra i file")),
      s.nota ? el("p", { classe: "nota" }, "«" + s.nota + "»") : null,
      scontro ? el("p", { classe: "problema" }, scontro[0].toUpperCase() + scontro.slice(1)) : null,
      bottoni.length ? el("div", { classe: "azioni" }, bottoni) : null);
  });
  return riquadro("Sessioni", "largo", el("ul", { classe: "sessioni" }, righe));
}

function disegnaAttenzione(p) {
  const voci = [];
  for (const s of p.sessioni) {
    if (s.stato !== "daSistemare") continue;
    voci.push(el("li", { classe: "allarme rosso" }, el("strong", {}, s.ramo + ": "), testoScontro(s.scontro)));
  }
  for (const c of p.previsti)
    voci.push(el("li", { classe: "allarme rosso" }, el("strong", {}, "Scontro in arrivo: "),
      c.rami.join(" e ") + " su " + c.file.join(", ")));
  for (const s of p.sovrapposizioni)
    voci.push(el("li", { classe: "allarme giallo" }, el("strong", {}, "Stesso file: "), s.file + " · " + s.rami.join(" e ")));
  const cicatrici = p.cicatrici.length
    ? el("details", { classe: "piega", "data-chiave": "cicatrici|" + p.chiave },
      el("summary", { "data-chiave": "cicatrici|" + p.chiave + "|s" },
        plurale(p.cicatrici.length, "file ha", "file hanno") + " già fatto scontro"),
      el("ul", { classe: "file" }, p.cicatrici.map((c) =>
        el("li", {}, c.file + " · " + plurale(c.volte, "volta", "volte") + ", l'ultima " + c.ultimoTesto +
          (c.rami.length ? " (" + c.rami.join(", ") + ")" : "")))))
    : null;
  return riquadro("Scontri", "",
    voci.length ? el("ul", { classe: "allarmi" }, voci) : el("p", { classe: "vuoto" }, "Nessuno scontro in vista."),
    cicatrici);
}

function disegnaCoda(p) {
  const coda = p.coda.length
    ? el("ol", { classe: "coda" }, p.coda.map((r) => el("li", {},
      el("span", { classe: "ramo" }, r),
      el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "ritiraC|" + p.chiave + "|" + r,
        "aria-label": "Togli " + r + " dalla coda",
        onclick: (e) => agisci("ritira", { progetto: p.chiave, ramo: r }, e.currentTarget) }, "Togli"))))
    : el("p", { classe: "vuoto" }, "La coda è vuota.");
  const raccolta = p.raccolta.length
    ? el("div", {},
      el("ul", { classe: "raccolta" }, p.raccolta.map((r) => el("li", {}, el("span", { classe: "ramo" }, r)))),
      el("button", { type: "button", classe: "bottone primario", "data-chiave": "consegna|" + p.chiave,
        onclick: () => chiediConsegna(p) }, "Consegna al tronco…"))
    : el("p", { classe: "vuoto" }, "Niente nella raccolta.");
  return riquadro("Coda e raccolta", "", el("h4", {}, "In coda"), coda, el("h4", {}, "Nella raccolta"), raccolta);
}

// The verifications before the last, each with its output folded.
function verifichePrima(p) {
  const prima = p.verifichePrima || [];
  if (!prima.length) return null;
  return el("details", { classe: "piega", "data-chiave": "verifiche|" + p.chiave },
    el("summary", { "data-chiave": "verifiche|" + p.chiave + "|s" },
      plurale(prima.length, "verifica prima di questa", "verifiche prima di questa")),
    el("ol", { classe: "verifiche" }, prima.map((v, i) => el("li", {},
      el("span", { classe: "etichetta", "data-colore": v.fallita ? "rosso" : "verde" }, v.fallita ? "fallita" : v.esito),
      " dopo ", el("span", { classe: "ramo" }, v.ramo), el("span", { classe: "muto" }, " · " + v.quandoTesto),
      v.uscita ? el("details", { classe: "piega", "data-chiave": "verifica|" + p.chiave + "|" + i },
        el("summary", { "data-chiave": "verifica|" + p.chiave + "|" + i + "|s" }, "Uscita"),
        el("pre", { classe: "uscita", tabindex: "0" }, v.uscita)) : null))));
}

// The verifications running now, each with the branches it holds together.
function verificheInCorso(p) {
  const inCorso = p.inCorso || [];
  if (!inCorso.length) return null;
  return el("ul", { classe: "verifiche in-corso" }, inCorso.map((c, i) => el("li", {},
    el("span", { classe: "etichetta", "data-colore": "giallo" }, "in corso"),
    " ", el("span", { classe: "ramo" }, c.rami.join(", ")),
    el("span", { classe: "muto" }, " · da " + c.daTesto.replace(/ fa$/, "")),
    c.uscita ? el("pre", { classe: "uscita", tabindex: "0", "data-chiave": "incorso|" + p.chiave + "|" + i }, c.uscita) : null)));
}

function disegnaVerifica(p) {
  const v = p.verifica;
  const titolo = (p.inCorso || []).length ? "Verifiche" : "Ultima verifica";
  if (!v) return riquadro(titolo, "", verificheInCorso(p),
    (p.inCorso || []).length ? null
      : el("p", { classe: "vuoto" }, p.regole.verifica ? "Non è ancora partita." : "Nessun comando di verifica."),
    verifichePrima(p));
  return riquadro(titolo, v.fallita ? "guasto" : "", verificheInCorso(p),
    el("p", {}, el("span", { classe: "etichetta", "data-colore": v.fallita ? "rosso" : "verde" }, v.fallita ? "fallita" : v.esito),
      " ", el("code", {}, v.comando), el("span", { classe: "muto" }, " · " + v.quandoTesto)),
    v.uscita
      ? el("details", { classe: "piega", "data-chiave": "uscita|" + p.chiave },
        el("summary", { "data-chiave": "uscita|" + p.chiave + "|s" }, "Mostra l'uscita"),
        el("pre", { classe: "uscita", tabindex: "0" }, v.uscita))
      : null,
    verifichePrima(p));
}

function disegnaPrenotazioni(p) {
  if (!p.prenotazioni.length) return riquadro("Prenotazioni", "", el("p", { classe: "vuoto" }, "Nessun file prenotato."));
  return riquadro("Prenotazioni", "", el("ul", { classe: "prenotazioni" }, p.prenotazioni.map((r) =>
    el("li", {},
      el("div", {}, el("span", { classe: "ramo" }, r.ramo), el("span", { classe: "muto" }, " · scade " + r.scadeTesto)),
      el("ul", { classe: "file" }, r.file.map((f) => el("li", {}, f))),
      el("button", { type: "button", classe: "bottone piccolo", "data-chiave": "libera|" + p.chiave + "|" + r.ramo,
        "aria-label": "Libera i file di " + r.ramo,
        onclick: (e) => agisci("libera", { progetto: p.chiave, ramo: r.ramo }, e.currentTarget) }, "Libera")))));
}

function disegnaSemaforo(p) {
  const s = p.semaforo;
  return riquadro("Uno alla volta", "",
    s ? el("p", {}, el("span", { classe: "ramo" }, s.ramo), " esegue ", el("code", {}, s.cosa),
      el("span", { classe: "muto" }, " · da " + s.quandoTesto.replace(/ fa$/, "") + " · processo " + s.pid))
      : el("p", { classe: "vuoto" }, p.regole.riservati.length ? "Libero." : "Nessun comando riservato."),
    p.regole.riservati.length ? el("p", { classe: "muto" }, "Riservati: " + p.regole.riservati.join(", ")) : null);
}

function disegnaDiario(p) {
  const eventi = p.diario;
  const voce = (e) => el("li", { "data-tipo": e.tipo }, e.testo);
  return riquadro("Diario", "largo",
    el("ol", { classe: "diario" }, eventi.slice(0, 3).map(voce)),
    eventi.length > 3
      ? el("details", { classe: "piega", "data-chiave": "diario|" + p.chiave },
        el("summary", { "data-chiave": "diario|" + p.chiave + "|s" }, "Altri " + (eventi.length - 3) + " eventi"),
        el("ol", { classe: "diario" }, eventi.slice(3).map(voce)))
      : null);
}

// ---- Forms: built once per project, so a redraw never eats what is typed ----

function modulo(p) {
  let m = moduli.get(p.chiave);
  if (m) return m;
  const k = p.chiave;
  const campo = (nome, etichetta, attr, aiuto) => {
    const id = idProgetto(k) + "-" + nome;
    const { tag = "input", ...resto } = attr;
    const input = el(tag, Object.assign({ id, name: nome, "data-chiave": nome + "|" + k }, resto));
    input.addEventListener("input", () => { if (input.closest(".regole")) m.sporco = true; });
    return el("div", { classe: "campo" }, el("label", { for: id }, etichetta), input,
      aiuto ? el("p", { classe: "aiuto" }, aiuto) : null);
  };

  const spesaTesto = el("p", { classe: "spesa-cifre" });
  const barra = el("div", { classe: "barra", role: "presentation" }, el("span", { classe: "barra-pieno" }));
  const dollariCampo = campo("dollari", "Aggiungi dollari", { type: "number", min: "0", step: "0.01", inputmode: "decimal", required: true });
  const spesa = el("form", { classe: "riquadro", "aria-label": "Spesa di " + p.nome,
    onsubmit: async (e) => {
      e.preventDefault();
      const input = dollariCampo.querySelector("input");
      const n = Number(input.value);
      if (!input.value || !(n >= 0)) return mostra(k, "Scrivi una cifra in dollari, da 0 in su.", true);
      const r = await agisci("spesa", { progetto: k, dollari: n }, e.submitter);
      if (r && r.stato === 0) input.value = "";
    } },
  el("h3", {}, "Spesa di oggi"), spesaTesto, barra,
  el("div", { classe: "in-linea" }, dollariCampo, el("button", { type: "submit", classe: "bottone", "data-chiave": "spesaB|" + k }, "Registra")));

  const regole = el("form", { classe: "riquadro regole", "aria-label": "Regole di " + p.nome,
    onsubmit: async (e) => {
      e.preventDefault();
      const f = e.currentTarget.elements;
      const righe = (t) => t.split("\n").map((s) => s.trim()).filter((s) => s);
      const budget = f.budget.value === "" ? 0 : Number(f.budget.value);
      if (!(budget >= 0)) return mostra(k, "Il budget è una cifra in dollari, 0 per nessun tetto.", true);
      const r = await agisci("regole", {
        progetto: k, verifica: f.verifica.value.trim(), riservati: righe(f.riservati.value),
        protetti: righe(f.protetti.value), budget,
      }, e.submitter);
      if (r && r.stato === 0) m.sporco = false;
    } },
  el("h3", {}, "Regole del progetto"),
  el("p", { classe: "aiuto" }, "Si salvano in drumo.toml, nella cartella del progetto: valgono per chiunque lo apra con Drumo."),
  el("div", { classe: "campi" },
    campo("verifica", "Comando di verifica", { type: "text", spellcheck: "false", autocomplete: "off", placeholder: "es. make test" }, "Parte dopo ogni unione nella raccolta."),
    campo("budget", "Budget al giorno, in dollari", { type: "number", min: "0", step: "0.01", inputmode: "decimal" }, "0 per nessun tetto."),
    campo("riservati", "Comandi uno alla volta", { tag: "textarea", rows: "2", spellcheck: "false", placeholder: "es. npm test" }, "Uno per riga."),
    campo("protetti", "Rami protetti", { tag: "textarea", rows: "2", spellcheck: "false", placeholder: "es. release" }, "Uno per riga: non si potano mai.")),
  el("div", { classe: "azioni" },
    el("button", { type: "submit", classe: "bottone primario", "data-chiave": "regoleB|" + k }, "Salva le regole"),
    el("button", { type: "button", classe: "bottone", "data-chiave": "regoleR|" + k,
      onclick: () => { m.sporco = false; if (ultimo) { const q = ultimo.progetti.find((x) => x.chiave === k); if (q) aggiornaModulo(m, q); } } }, "Annulla le modifiche")));

  const nomeAgente = campo("agente", "Nome dell'agente", { type: "text", spellcheck: "false", autocomplete: "off", required: true, placeholder: "es. cassa-nuova" });
  const agente = el("form", { classe: "riquadro", "aria-label": "Nuovo agente in " + p.nome,
    onsubmit: async (e) => {
      e.preventDefault();
      const f = e.currentTarget.elements;
      const nome = f.agente.value.trim();
      if (!nome) return mostra(k, "Scrivi il nome del nuovo agente.", true);
      const r = await agisci("agente", { progetto: k, nome, da: f.da.value }, e.submitter);
      if (r && r.stato === 0) f.agente.value = "";
    } },
  el("h3", {}, "Nuovo agente"),
  el("p", { classe: "aiuto" }, "Un ramo e un worktree accanto al progetto, con le impostazioni dell'agente già scritte."),
  nomeAgente,
  el("div", { classe: "campo" }, el("label", { for: idProgetto(k) + "-da" }, "Parte da"),
    el("select", { id: idProgetto(k) + "-da", name: "da", "data-chiave": "da|" + k },
      el("option", { value: "tronco" }, "il tronco"), el("option", { value: "raccolta" }, "la raccolta"))),
  el("div", { classe: "azioni" }, el("button", { type: "submit", classe: "bottone", "data-chiave": "agenteB|" + k }, "Crea l'agente")));

  m = {
    nodo: el("div", { classe: "moduli" }, spesa, agente, regole),
    messaggio: el("div", { classe: "messaggio", role: "status", "aria-live": "polite", hidden: true }),
    spesaTesto, barra, regole, sporco: false,
  };
  moduli.set(k, m);
  return m;
}

function aggiornaModulo(m, p) {
  const b = p.budget || 0;
  const speso = p.spesaOggi || 0;
  m.spesaTesto.replaceChildren(
    el("strong", { classe: p.oltreBudget ? "oltre" : "" }, dollari(speso)),
    b > 0 ? " di " + dollari(b) + (p.oltreBudget ? " · budget superato" : "") : " · nessun tetto");
  m.barra.hidden = !(b > 0);
  m.barra.firstChild.style.width = Math.min(100, b > 0 ? (100 * speso) / b : 0) + "%";
  m.barra.dataset.oltre = p.oltreBudget ? "si" : "no";
  if (m.sporco) return;
  const f = m.regole.elements;
  f.verifica.value = p.regole.verifica;
  f.riservati.value = p.regole.riservati.join("\n");
  f.protetti.value = p.regole.protetti.join("\n");
  f.budget.value = p.regole.budget ? String(p.regole.budget) : "";
}

// ---- Delivering the collection, with a confirmation of what goes in ----

async function chiediConsegna(p) {
  const d = $("conferma");
  let anteprima;
  try {
    const r = await fetch("/consegna?progetto=" + encodeURIComponent(p.chiave));
    anteprima = await r.json();
    if (!r.ok) return mostra(p.chiave, anteprima.errore || "DrumoApp non sa dire cosa si consegnerebbe.", true);
  } catch (e) {
    return mostra(p.chiave, "Non raggiungo DrumoApp.", true);
  }
  // Commits that git could not list are not commits that are missing.
  $("conferma-testo").textContent = !anteprima.letto
    ? "Il tronco " + anteprima.tronco + " di " + p.nome + " avanza fino alla raccolta: " +
      plurale(p.raccolta.length, "ramo", "rami") + ". Quali commit porta, git ora non lo dice."
    : anteprima.commit.length
    ? "Il tronco " + anteprima.tronco + " di " + p.nome + " avanza fino alla raccolta: " +
      plurale(p.raccolta.length, "ramo", "rami") + ", " + (anteprima.altri ? "più di " : "") +
      plurale(anteprima.commit.length, "commit", "commit") + "."
    : "Il tronco " + anteprima.tronco + " ha già tutto quello che c'è nella raccolta.";
  $("conferma-elenco").replaceChildren(
    p.raccolta.length ? el("h4", {}, "Rami") : null,
    p.raccolta.length ? el("ul", { classe: "raccolta" }, p.raccolta.map((r) => el("li", {}, el("span", { classe: "ramo" }, r)))) : null,
    anteprima.commit.length ? el("h4", {}, "Commit") : null,
    anteprima.commit.length ? el("ul", { classe: "commit" }, anteprima.commit.map((c) => el("li", {}, el("code", {}, c)))) : null,
    anteprima.modifiche && anteprima.modifiche.file.length
      ? el("details", { classe: "piega" }, el("summary", {}, "Le modifiche, file per file"), elencoModifiche(anteprima.modifiche))
      : null);
  // The delivery's own checks ran: a refusal is said, and nothing is offered.
  $("conferma-rifiuto").hidden = !anteprima.rifiuto;
  $("conferma-rifiuto").textContent = anteprima.rifiuto || "";
  $("conferma-si").hidden = !!anteprima.rifiuto;
  $("conferma-si").onclick = async (e) => {
    // The tip shown goes back: a collection that moved meanwhile is not delivered.
    const corpo = anteprima.punta ? { progetto: p.chiave, punta: anteprima.punta } : { progetto: p.chiave };
    const r = await agisci("consegna", corpo, e.currentTarget);
    if (r) d.close();
  };
  d.showModal();
  $("conferma-annulla").focus();
}
$("conferma-annulla").addEventListener("click", () => $("conferma").close());

// ---- A session's changes: the branch against its merge base, then what is not saved yet ----

const segni = { "+": "aggiunta", "-": "tolta", " ": "uguale", "@": "blocco", "\\": "nota" };

// One file's diff: the old and the new line numbers, then the line, every
// part as text.
function diffFile(f) {
  const conti = f.come === "binario" ? "binario"
    : "+" + f.aggiunte + " −" + f.tolte + (f.come === "nuovo" ? " · nuovo" : f.come === "tolto" ? " · tolto" : "");
  const righe = f.righe.map((r) => el("div", { classe: "r " + (segni[r.t] || "uguale") },
    el("span", { classe: "n", "aria-hidden": "true" }, r.a ? String(r.a) : ""),
    el("span", { classe: "n", "aria-hidden": "true" }, r.b ? String(r.b) : ""),
    el("span", { classe: "s", "aria-hidden": "true" }, r.t === "@" || r.t === "\\" ? "" : r.t),
    el("span", { classe: "t" }, r.testo)));
  return el("details", { classe: "file-diff", open: true },
    el("summary", {}, el("code", {}, f.file), el("span", { classe: "muto" }, " " + conti)),
    righe.length ? el("div", { classe: "diff", role: "table", "aria-label": "Diff di " + f.file }, righe)
      : el("p", { classe: "muto" }, f.come === "binario" ? "File binario: nessun testo da mostrare." : "Oltre il limite: non mostrato."));
}

function elencoModifiche(v) {
  const parti = v.file.map(diffFile);
  if (v.nonMostrati && v.nonMostrati.length)
    parti.push(el("p", { classe: "muto" }, "Non mostrati: " + v.nonMostrati.map((f) => f.file + " (+" + f.aggiunte + " −" + f.tolte + ")").join(", ")));
  if (v.tagliate > 0)
    parti.push(el("p", { classe: "tagliate" }, plurale(v.tagliate, "altra riga non mostrata", "altre righe non mostrate") +
      ". Tutto con: ", el("code", {}, v.comando)));
  if (v.letto === false) parti.push(el("p", { classe: "problema" }, "Git non ha risposto in tempo: quello che vedi può essere incompleto."));
  return el("div", { classe: "modifiche-file" }, parti);
}

async function apriModifiche(p, ramo) {
  const d = $("modifiche");
  $("modifiche-titolo").textContent = "Modifiche di " + ramo;
  $("modifiche-corpo").replaceChildren(el("p", { classe: "muto" }, "Chiedo a git…"));
  if (!d.open) d.showModal();
  let v;
  try {
    const r = await fetch("/modifiche?progetto=" + encodeURIComponent(p.chiave) + "&ramo=" + encodeURIComponent(ramo));
    v = await r.json();
    if (!r.ok) return $("modifiche-corpo").replaceChildren(el("p", { classe: "problema" }, v.errore || "DrumoApp non sa dirlo."));
  } catch (e) {
    return $("modifiche-corpo").replaceChildren(el("p", { classe: "problema" }, "Non raggiungo DrumoApp."));
  }
  const n = v.nonSalvate;
  const nonSalvate = n && (n.file.length || n.nuovi.length)
    ? [el("h3", {}, "Non ancora salvate"),
      n.file.length ? elencoModifiche(n) : null,
      n.nuovi.length ? el("div", {}, el("h4", {}, plurale(n.nuovi.length, "file nuovo, che git non segue ancora", "file nuovi, che git non segue ancora")),
        el("ul", { classe: "file" }, n.nuovi.map((f) => el("li", {}, f)))) : null]
    : [el("p", { classe: "muto" }, "Niente di non salvato nel worktree.")];
  $("modifiche-corpo").replaceChildren(
    el("p", {}, v.letto === false && !v.commit.length
      ? "Git non sa dire cosa cambia " + ramo + " rispetto a " + v.tronco + "."
      : v.commit.length
        ? (v.altriCommit ? "Più di " : "") + plurale(v.commit.length, "commit", "commit") + " rispetto a " + v.tronco +
          (v.base ? " (dalla base comune " + v.base + ")" : "") + "."
        : "Nessun commit rispetto a " + v.tronco + "."),
    v.commit.length ? el("ul", { classe: "commit" }, v.commit.map((c) => el("li", {}, el("code", {}, c)))) : null,
    v.file.length ? el("h3", {}, "Nel ramo") : null,
    v.file.length || v.tagliate ? elencoModifiche(v) : null,
    ...nonSalvate);
  $("modifiche-chiudi").focus();
}
$("modifiche-chiudi").addEventListener("click", () => $("modifiche").close());

// ---- The agent's own session: its screen, read while the view is open, and a line to send ----

const terminale = { progetto: null, ramo: null, timer: null, vistoAttivo: false };

async function leggiTerminale() {
  const { progetto, ramo } = terminale;
  if (!progetto || !$("terminale").open) return;
  let v;
  try {
    const r = await fetch("/terminale?progetto=" + encodeURIComponent(progetto.chiave) + "&ramo=" + encodeURIComponent(ramo));
    v = await r.json();
    if (!r.ok) v = { attivo: false, righe: [], errore: v.errore };
  } catch (e) {
    v = { attivo: false, righe: [], errore: "Non raggiungo DrumoApp." };
  }
  if (terminale.ramo !== ramo) return;
  const stato = $("terminale-stato");
  if (v.attivo) {
    terminale.vistoAttivo = true;
    stato.textContent = "Sessione tmux " + v.sessione + " · DrumoApp attacca " + ramo + " per entrarci da un terminale.";
  } else {
    stato.textContent = v.errore || (v.tmux === false ? "tmux non c'è: installalo per avviare gli agenti da Drumo."
      : terminale.vistoAttivo ? "La sessione dell'agente è finita." : "L'agente non è avviato.");
  }
  $("terminale-schermo").textContent = v.righe.join("\n");
  $("terminale-schermo").hidden = !v.attivo && !v.righe.length;
  $("terminale-avvia").hidden = v.attivo || v.tmux === false || !!v.errore;
  $("terminale-modulo").hidden = !v.attivo;
  terminale.timer = setTimeout(leggiTerminale, 1000);
}

function apriTerminale(p, ramo) {
  clearTimeout(terminale.timer);
  Object.assign(terminale, { progetto: p, ramo, vistoAttivo: false });
  $("terminale-titolo").textContent = "Terminale di " + ramo;
  $("terminale-schermo").textContent = "";
  $("terminale-stato").textContent = "Guardo la sessione…";
  $("terminale-esito").textContent = "";
  const d = $("terminale");
  if (!d.open) d.showModal();
  leggiTerminale();
  $("terminale-chiudi").focus();
}

$("terminale").addEventListener("close", () => { clearTimeout(terminale.timer); terminale.progetto = null; });
$("terminale-chiudi").addEventListener("click", () => $("terminale").close());
$("terminale-avvia").addEventListener("click", async (e) => {
  const { progetto, ramo } = terminale;
  const r = await agisci("avvia", { progetto: progetto.chiave, ramo }, e.currentTarget);
  $("terminale-esito").textContent = r ? r.testo : "";
  clearTimeout(terminale.timer);
  leggiTerminale();
});
$("terminale-modulo").addEventListener("submit", async (e) => {
  e.preventDefault();
  const campo = $("terminale-riga");
  const { progetto, ramo } = terminale;
  const r = await agisci("scrivi", { progetto: progetto.chiave, ramo, testo: campo.value }, e.submitter);
  if (r && r.stato === 0) campo.value = "";
  $("terminale-esito").textContent = r && r.stato !== 0 ? r.testo : "";
  clearTimeout(terminale.timer);
  setTimeout(leggiTerminale, 200);
});

// ---- Keyboard: / filters, j and k choose a session, d and t open it, ? lists the keys ----

const filtro = $("filtro");
function filtrata(s) {
  const q = filtro.value.trim().toLowerCase();
  return !q || s.ramo.toLowerCase().includes(q) || (s.nota || "").toLowerCase().includes(q);
}
filtro.addEventListener("input", () => { if (ultimo) disegna(ultimo); });

let scelta = null; // "progetto|ramo" of the chosen session
function sessioniVisibili() {
  return Array.from(document.querySelectorAll("li.sessione")).filter((n) => !n.hidden);
}
function segnaScelta() {
  document.querySelectorAll("li.sessione.scelta").forEach((n) => n.classList.remove("scelta"));
  const n = sessioniVisibili().find((x) => x.dataset.progetto + "|" + x.dataset.ramo === scelta);
  if (n) {
    n.classList.add("scelta");
    n.scrollIntoView({ block: "nearest" });
  }
  return n;
}
function muovi(passo) {
  const tutte = sessioniVisibili();
  if (!tutte.length) return;
  const i = tutte.findIndex((x) => x.dataset.progetto + "|" + x.dataset.ramo === scelta);
  const n = tutte[i < 0 ? (passo > 0 ? 0 : tutte.length - 1) : Math.min(tutte.length - 1, Math.max(0, i + passo))];
  scelta = n.dataset.progetto + "|" + n.dataset.ramo;
  segnaScelta();
}
function progettoDi(chiave) { return ultimo && ultimo.progetti.find((x) => x.chiave === chiave); }

document.addEventListener("keydown", (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const t = e.target;
  const scrivendo = t && (t.tagName === "INPUT" || t.tagName === "TEXTAREA" || t.tagName === "SELECT" || t.isContentEditable);
  if (scrivendo) {
    if (e.key === "Escape" && t === filtro) { filtro.value = ""; filtro.blur(); if (ultimo) disegna(ultimo); }
    return;
  }
  if (document.querySelector("dialog[open]")) return;
  if (e.key === "/") { e.preventDefault(); filtro.focus(); filtro.select(); }
  else if (e.key === "j") { e.preventDefault(); muovi(1); }
  else if (e.key === "k") { e.preventDefault(); muovi(-1); }
  else if (e.key === "?") { e.preventDefault(); $("tasti").showModal(); $("tasti-chiudi").focus(); }
  else if ((e.key === "d" || e.key === "t") && scelta) {
    const n = segnaScelta();
    if (!n || n.dataset.remoto === "si") return;
    const p = progettoDi(n.dataset.progetto);
    if (!p) return;
    e.preventDefault();
    if (e.key === "d") apriModifiche(p, n.dataset.ramo);
    else if (n.dataset.ramo !== p.tronco) apriTerminale(p, n.dataset.ramo);
  }
});
$("tasti-apri").addEventListener("click", () => { $("tasti").showModal(); $("tasti-chiudi").focus(); });
$("tasti-chiudi").addEventListener("click", () => $("tasti").close());

collega();
