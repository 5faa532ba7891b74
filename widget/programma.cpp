#include "widget/programma.h"

#include "core/json.h"
#include "core/sistema/piattaforma.h"
#include "core/sistema/processo.h"
#include "core/sistema/segnali.h"
#include "widget/barra.h"
#include "widget/contenuto.h"
#include "widget/fornitore.h"
#include "widget/kit/orologio.h"
#include "widget/vista.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <unistd.h>

namespace {

struct Opzione {
  std::string_view parola;
  /// Shown in the usage line after the word ("FILE"); empty when the option
  /// takes no value.
  std::string_view valore;
  /// Options of the same group (not 0) are alternatives: the usage line
  /// shows them in one pair of brackets.
  int gruppo;
  /// What it does, for --help.
  std::string_view spiegazione;
  /// False when the value is not one the option takes.
  bool (*imposta)(Opzioni& opzioni, const std::string& valore);
};

// One output only: a second one is refused, not silently preferred.
bool uscita(Opzioni& o, Opzioni::Uscita u, const std::string& file = "") {
  if (o.uscita) return false;
  o.uscita = u;
  o.file = file;
  return true;
}

// A number of seconds, whole or not, above zero.
std::optional<double> secondi(const std::string& testo) {
  double n = 0;
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  if (errore != std::errc() || fine != testo.data() + testo.size() || !(n > 0) || !std::isfinite(n))
    return std::nullopt;
  return n;
}

// Every option the program knows; the usage line and --help are built from
// this table.
const Opzione tabella[] = {
    {"--famiglia", "small|medium", 0, "la misura del widget (small se non detta)",
     [](Opzioni& o, const std::string& v) {
       auto f = Kit::famigliaDa(v);
       if (f) o.famiglia = *f;
       return f.has_value();
     }},
    {"--png", "FILE", 1, "disegna il widget in un file PNG",
     [](Opzioni& o, const std::string& v) { return !v.empty() && uscita(o, Opzioni::Uscita::png, v); }},
    {"--svg", "FILE", 1, "disegna il widget in un file SVG",
     [](Opzioni& o, const std::string& v) { return !v.empty() && uscita(o, Opzioni::Uscita::svg, v); }},
    {"--terminale", "", 1, "il widget come pannello nel terminale (se l'uscita è un terminale)",
     [](Opzioni& o, const std::string&) { return uscita(o, Opzioni::Uscita::terminale); }},
    {"--una-volta", "", 0, "disegna una volta ed esce, invece di ridisegnare ogni cinque minuti",
     [](Opzioni& o, const std::string&) { return o.unaVolta = true; }},
    {"--anteprima", "", 0, "la voce d'esempio della galleria invece di quella del registro",
     [](Opzioni& o, const std::string&) { return o.anteprima = true; }},
    {"--voce", "", 0, "la voce in una riga JSON (se l'uscita non è un terminale)",
     [](Opzioni& o, const std::string&) { return uscita(o, Opzioni::Uscita::voce); }},
    {"--barra", "", 0, "una riga JSON per la barra di stato: {\"text\", \"tooltip\", \"class\"}",
     [](Opzioni& o, const std::string&) { return uscita(o, Opzioni::Uscita::barra); }},
    {"--ogni", "SECONDI", 0, "con --barra: una riga nuova ogni SECONDI e a ogni cambio del registro",
     [](Opzioni& o, const std::string& v) { return (o.ogni = secondi(v)).has_value(); }},
    {"--registro", "FILE", 0, "legge questo registro",
     [](Opzioni& o, const std::string& v) {
       if (!v.empty()) o.registro = v;
       return !v.empty();
     }},
    {"--help", "", 0, "questo aiuto", [](Opzioni& o, const std::string&) { return o.aiuto = true; }},
};

/// False when the line could not be written (a bar that went away).
bool stampa(const std::string& testo, FILE* dove) {
  std::fwrite(testo.data(), 1, testo.size(), dove);
  std::fputc('\n', dove);
  return std::fflush(dove) == 0 && !std::ferror(dove);
}

// The status bar's lines. With --ogni: one at every period, and one as soon
// as the registry is replaced if the line changed (the application rewrites
// the registry every couple of seconds with the same content).
int barra(const Opzioni& opzioni) {
  const Fornitore fornitore;
  auto linea = [&] {
    return JsonTesto::compatto(codifica(lineaBarra(fornitore.istantanea({opzioni.anteprima}))));
  };
  if (!opzioni.ogni) return stampa(linea(), stdout) ? 0 : 1;
  Kit::OrologioVero orologio(registroWidget());
  std::string ultima;
  bool dovuta = true;
  double prossima = orologio.adesso() + *opzioni.ogni;
  for (;;) {
    const std::string l = linea();
    if (dovuta || l != ultima) {
      if (!stampa(l, stdout)) return 1;
      ultima = l;
    }
    const auto risveglio = orologio.attendi(prossima);
    if (risveglio == Kit::Orologio::Risveglio::basta) break;
    dovuta = risveglio == Kit::Orologio::Risveglio::ora;
    if (dovuta) prossima = std::max(prossima + *opzioni.ogni, orologio.adesso());
  }
  // Stopped by a signal, it ends by it, as the drawing host does.
  if (int s = orologio.segnale()) Sistema::rialza(s);
  return 0;
}

// The program that draws: this one with cairo and pango linked in.
constexpr const char* programmaCheDisegna = "DrumoWidgetDisegno";

// Where the program that draws is, beside the program at `eseguibile`.
std::string percorsoDelDisegno(const std::string& eseguibile) {
  // Never a folder of the caller's choosing: with no path of our own there
  // is no program beside us.
  const size_t barra = eseguibile.rfind('/');
  if (barra == std::string::npos) return "";
  return eseguibile.substr(0, barra + 1) + programmaCheDisegna;
}

// Images are drawn by the program beside this one, which links cairo and
// pango: loading them costs this one more than the rest of its work.
int disegnaAltrove(int argc, char** argv) {
  const std::string disegno = percorsoDelDisegno(Piattaforma::eseguibile());
  std::string errore = "non so dove sono installato";
  if (!disegno.empty()) {
    std::vector<std::string> riga = {disegno};
    riga.insert(riga.end(), argv + (argc > 0 ? 1 : 0), argv + argc);
    Sistema::sostituisci(riga);
    errore = std::strerror(errno);
  }
  stampa("DrumoWidget: non riesco ad avviare " + (disegno.empty() ? programmaCheDisegna : disegno) +
             ", che disegna le immagini: " + errore + "; reinstalla Drumo",
         stderr);
  return 1;
}

}  // namespace

std::optional<Opzioni> analizzaOpzioni(const std::vector<std::string>& argomenti) {
  Opzioni opzioni;
  for (size_t i = 0; i < argomenti.size(); ++i) {
    const Opzione* trovata = nullptr;
    for (const auto& o : tabella)
      if (o.parola == argomenti[i]) trovata = &o;
    if (!trovata) return std::nullopt;
    std::string valore;
    if (!trovata->valore.empty()) {
      if (i + 1 >= argomenti.size()) return std::nullopt;
      valore = argomenti[++i];
    }
    if (!trovata->imposta(opzioni, valore)) return std::nullopt;
  }
  if (opzioni.ogni && opzioni.uscita != Opzioni::Uscita::barra) return std::nullopt;
  return opzioni;
}

Opzioni::Uscita uscitaPer(const Opzioni& opzioni, bool terminale) {
  if (opzioni.uscita) return *opzioni.uscita;
  return terminale ? Opzioni::Uscita::terminale : Opzioni::Uscita::voce;
}

std::string lineaUsoWidget() {
  std::string r = "Uso: DrumoWidget";
  int gruppo = 0;
  for (const auto& o : tabella) {
    bool insieme = o.gruppo != 0 && o.gruppo == gruppo;
    if (insieme) {
      r.pop_back();
      r += " | ";
    } else {
      r += " [";
    }
    r += o.parola;
    if (!o.valore.empty()) {
      r += ' ';
      r += o.valore;
    }
    r += ']';
    gruppo = o.gruppo;
  }
  return r;
}

std::string aiutoWidget() {
  std::string r = lineaUsoWidget() + "\nGli agenti al lavoro e chi aspetta, progetto per progetto.\n";
  for (const auto& o : tabella) {
    std::string voce = "  " + std::string(o.parola);
    if (!o.valore.empty()) voce += " " + std::string(o.valore);
    voce.resize(std::max<size_t>(voce.size() + 2, 28), ' ');
    r += voce + std::string(o.spiegazione) + "\n";
  }
  r += "Il registro letto: quello di --registro; altrimenti, se DRUMO_HOME è impostata,\n"
       "$DRUMO_HOME/registro.json, quello che DrumoApp scrive; altrimenti ~/.drumo/registro.json\n"
       "nella casa dell'utente.";
  return r;
}

Manuale::Pagina manualeWidget(std::string_view versione) {
  Manuale::Pagina p;
  p.programma = "DrumoWidget";
  p.versione = versione;
  p.riassunto = "gli agenti al lavoro e chi aspetta, progetto per progetto";
  p.sintesi = Manuale::formeDelUso(lineaUsoWidget());
  p.descrizione =
      "DrumoWidget mostra, progetto per progetto, quanti agenti sono al lavoro e chi aspetta: dal vivo in un "
      "terminale, o disegnato in un file PNG o SVG alla misura vera del widget, ridisegnato ogni cinque minuti "
      "finché non lo si ferma. Senza un'uscita scelta mostra il pannello se l'uscita è un terminale, "
      "altrimenti stampa la voce in una riga JSON.";
  Manuale::Sezione opzioni{"Opzioni", "", {}};
  for (const auto& o : tabella)
    opzioni.voci.push_back(
        {std::string(o.parola) + (o.valore.empty() ? "" : " " + std::string(o.valore)), std::string(o.spiegazione)});
  p.sezioni = {
      opzioni,
      {"File",
       "Il registro letto: quello di --registro; altrimenti, se DRUMO_HOME è impostata, "
       "$DRUMO_HOME/registro.json, quello che DrumoApp scrive; altrimenti ~/.drumo/registro.json nella casa "
       "dell'utente.",
       {}},
      {"Vedere anche", "DrumoApp(1), drumo(1)", {}},
  };
  return p;
}

std::optional<std::string> registroDelProgramma(const std::optional<std::string>& scelto, const char* drumoHome) {
  if (scelto) return scelto;
  if (drumoHome) return std::string(drumoHome) + "/registro.json";
  return std::nullopt;
}

int programma(int argc, char** argv, const Kit::Disegnatore* disegnatore) {
  std::vector<std::string> argomenti(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto opzioni = analizzaOpzioni(argomenti);
  if (!opzioni) {
    stampa(lineaUsoWidget(), stderr);
    return 1;
  }
  if (opzioni->aiuto) {
    stampa(aiutoWidget(), stdout);
    return 0;
  }
  if (auto r = registroDelProgramma(opzioni->registro, std::getenv("DRUMO_HOME"))) impostaRegistroWidget(*r);
  const Opzioni::Uscita u = uscitaPer(*opzioni, isatty(STDOUT_FILENO) == 1);
  if (u == Opzioni::Uscita::voce) {
    const Fornitore fornitore;
    const Voce voce = fornitore.istantanea({opzioni->anteprima});
    stampa(JsonTesto::compatto(codifica(voce)), stdout);
    return 0;
  }
  if (u == Opzioni::Uscita::barra) return barra(*opzioni);
  const bool immagine = u == Opzioni::Uscita::png || u == Opzioni::Uscita::svg;
  if (immagine && !disegnatore) return disegnaAltrove(argc, argv);
  Kit::OpzioniOspite ospite;
  ospite.famiglia = opzioni->famiglia;
  ospite.uscita = u == Opzioni::Uscita::png   ? Kit::OpzioniOspite::Uscita::png
                  : u == Opzioni::Uscita::svg ? Kit::OpzioniOspite::Uscita::svg
                                              : Kit::OpzioniOspite::Uscita::terminale;
  ospite.file = opzioni->file;
  ospite.unaVolta = opzioni->unaVolta;
  ospite.anteprima = opzioni->anteprima;
  ospite.disegnatore = disegnatore;
  // The platform may reload sooner than the provider asked: our host does
  // when the application replaces the registry.
  Kit::OrologioVero orologio(registroWidget());
  const auto configurazione = DrumoWidget{}.body();
  int stato = Kit::widgetMain(configurazione, ospite, orologio, std::cout, std::cerr);
  // Stopped by a signal, the program ends by it, so that a shell or a
  // supervisor sees how it ended.
  if (int s = orologio.segnale()) {
    std::cout << std::flush;
    Sistema::rialza(s);
  }
  return stato;
}
