// drumo_tabella: the table bench/run prints. It reads what the run left in
// one folder (drumo_coppie's pairs, Google Benchmark's JSON export and a few
// counted values), prints every median and ratio beside its target, and
// exits with 1 when a target is missed.
//   drumo_tabella CARTELLA
#include "core/json.h"
#include "core/sistema/file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string cartella;
std::vector<std::string> mancati;

std::optional<Json> json(const std::string& nome) {
  auto testo = Sistema::leggiFile(cartella + "/" + nome);
  if (!testo) return std::nullopt;
  return JsonTesto::analizza(*testo);
}

// Counted values: one "name value" pair per line.
std::map<std::string, double> valori() {
  std::map<std::string, double> v;
  auto testo = Sistema::leggiFile(cartella + "/valori.txt");
  if (!testo) return v;
  char nome[128];
  double n = 0;
  size_t inizio = 0;
  while (inizio < testo->size()) {
    size_t fine = testo->find('\n', inizio);
    if (fine == std::string::npos) fine = testo->size();
    if (std::sscanf(testo->substr(inizio, fine - inizio).c_str(), "%127s %lf", nome, &n) == 2) v[nome] = n;
    inizio = fine + 1;
  }
  return v;
}

// The q-quantile of the values, interpolated between neighbours.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double i = q * double(v.size() - 1);
  const size_t basso = size_t(i);
  if (basso + 1 >= v.size()) return v.back();
  return v[basso] + (v[basso + 1] - v[basso]) * (i - double(basso));
}

// One drumo_coppie run: per pair the seconds, peak bytes and processor
// seconds of A and B.
struct Coppie {
  size_t quante = 0;
  double a = 0, b = 0;                       // median seconds
  double cpuA = 0, cpuB = 0;                 // median processor seconds
  double rapporto = 0, basso = 0, alto = 0;  // median of the per-pair ratios A/B, and its quartiles
  double piccoA = 0, piccoB = 0;             // largest peak, bytes
  bool conB = false;
};
std::optional<Coppie> coppie(const std::string& nome) {
  auto testo = Sistema::leggiFile(cartella + "/" + nome + ".coppie");
  if (!testo) return std::nullopt;
  std::vector<double> a, b, r, ca, cb;
  Coppie c;
  size_t inizio = 0;
  while (inizio < testo->size()) {
    size_t fine = testo->find('\n', inizio);
    if (fine == std::string::npos) fine = testo->size();
    long long ta = 0, tb = 0, xa = 0, xb = 0;
    long pa = 0, pb = 0;
    if (std::sscanf(testo->substr(inizio, fine - inizio).c_str(), "%lld %lld %ld %ld %lld %lld", &ta, &tb, &pa, &pb,
                    &xa, &xb) == 6) {
      a.push_back(double(ta) / 1e9);
      b.push_back(double(tb) / 1e9);
      ca.push_back(double(xa) / 1e9);
      cb.push_back(double(xb) / 1e9);
      if (tb > 0) r.push_back(double(ta) / double(tb));
      c.piccoA = std::max(c.piccoA, double(pa) * 1024);
      c.piccoB = std::max(c.piccoB, double(pb) * 1024);
    }
    inizio = fine + 1;
  }
  if (a.empty()) return std::nullopt;
  c.quante = a.size();
  c.a = quantile(a, 0.5);
  c.b = quantile(b, 0.5);
  c.cpuA = quantile(ca, 0.5);
  c.cpuB = quantile(cb, 0.5);
  c.conB = !r.empty();
  if (c.conB) {
    c.rapporto = quantile(r, 0.5);
    c.basso = quantile(r, 0.25);
    c.alto = quantile(r, 0.75);
  }
  return c;
}

// The median of a Google Benchmark case, in microseconds.
std::optional<double> microsecondi(const Json& misure, const std::string& caso) {
  for (const auto& b : misure["benchmarks"]) {
    if (b.value("run_name", "") != caso || b.value("aggregate_name", "") != "median") continue;
    double t = b["real_time"].get<double>();
    std::string unita = b.value("time_unit", "ns");
    return unita == "ns" ? t / 1000 : unita == "us" ? t : unita == "ms" ? t * 1000 : t * 1e6;
  }
  return std::nullopt;
}

void riga(const std::string& misura, const std::string& valore, const std::string& obiettivo = "",
          std::optional<bool> raggiunto = std::nullopt) {
  std::printf("| %-62s | %26s | %-24s | %-4s |\n", misura.c_str(), valore.c_str(), obiettivo.c_str(),
              !raggiunto ? "" : *raggiunto ? "ok" : "MISS");
  if (raggiunto && !*raggiunto) mancati.push_back(misura);
}

std::string cifre(const char* formato, double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, formato, n);
  return buf;
}

// Times with three significant digits, in the unit that keeps them whole:
// never a zero.
std::string tempo(double secondi) {
  if (secondi >= 1) return cifre("%.3g s", secondi);
  if (secondi >= 1e-3) return cifre("%.3g ms", secondi * 1e3);
  return cifre("%.3g us", secondi * 1e6);
}

std::string rapporto(const Coppie& c) { return cifre("%.2fx", c.rapporto) + cifre(" (%.2f-", c.basso) + cifre("%.2f)", c.alto); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Uso: drumo_tabella CARTELLA\n");
    return 2;
  }
  cartella = argv[1];
  const auto v = valori();
  auto valore = [&](const std::string& nome) -> std::optional<double> {
    auto it = v.find(nome);
    if (it == v.end()) return std::nullopt;
    return it->second;
  };

  std::printf("| %-62s | %26s | %-24s | %-4s |\n", "measure (median; ratios per pair, quartiles)", "value", "target", "");
  std::printf("|%s|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(28, '-').c_str(),
              std::string(26, '-').c_str(), std::string(6, '-').c_str());

  if (auto misure = json("misure.json")) {
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"DecodificaRegistro/grande:0", "decode registry, typical"},
        {"DecodificaRegistro/grande:1", "decode registry, large"},
        {"DecidiEdit/grande:0", "Vigile::decidi Edit, typical"},
        {"DecidiEdit/grande:1", "Vigile::decidi Edit, large"},
        {"DecidiBash", "Vigile::decidi Bash, typical"},
        {"DecidiBashPermesso", "Vigile::decidi Bash let through, typical"},
        {"Comandi", "Vigile::comandi, two-line command"},
        {"RispondiFile/grande:0", "MCP::rispondi drumo_file, typical"},
        {"RispondiFile/grande:1", "MCP::rispondi drumo_file, large"},
        {"LeggiERispondiFile/grande:0", "read registry + MCP::rispondi drumo_file, typical"},
        {"LeggiERispondiFile/grande:1", "read registry + MCP::rispondi drumo_file, large"},
    };
    for (const auto& [caso, nome] : casi)
      if (auto us = microsecondi(*misure, caso)) riga("in-process: " + nome, tempo(*us / 1e6));
  } else {
    riga("in-process benchmarks", "missing");
  }

  struct Confronto {
    const char* nome;
    const char* descrizione;
    double tetto;
  };
  for (const Confronto& c : {Confronto{"hook-tipico", "typical", 1.5}, Confronto{"hook-grande", "large", 2.5}}) {
    const std::string d = c.descrizione;
    auto p = coppie(c.nome);
    auto byte = valore(std::string("byte_") + c.nome);
    if (!p || !byte) {
      riga("drumo hook, " + d + " registry", "missing", cifre("<= %.1fx floor", c.tetto), false);
      continue;
    }
    const std::string n = " (" + std::to_string(p->quante) + " pairs)";
    riga("drumo hook Edit, " + d + " registry, " + cifre("%.2f MB", *byte / 1e6) + n, tempo(p->a));
    riga("static C floor (stdin + registry), " + d + n, tempo(p->b));
    riga("drumo hook / floor, " + d, rapporto(*p), cifre("<= %.1fx", c.tetto), p->rapporto <= c.tetto);
    riga("processor time (user + system): hook, floor, " + d,
         tempo(p->cpuA) + ", " + tempo(p->cpuB) + cifre(" = %.2fx", p->cpuA / p->cpuB));
    if (d == "large") {
      riga("peak memory, floor, large", cifre("%.2f MB", p->piccoB / 1e6));
      riga("peak memory, drumo hook, large", cifre("%.2f MB", p->piccoA / 1e6));
      riga("peak memory of drumo hook / file size, large", cifre("%.2fx", p->piccoA / *byte), "<= 2x the file",
           p->piccoA <= 2 * *byte);
    }
  }

  // The events that tell who waits for the person. The Edit keeps the
  // typical target: it is answered as before, with one small file read more.
  if (auto p = coppie("hook-avviso"))
    riga("drumo hook Notification (writes its wait) / floor, typical", rapporto(*p));
  else
    riga("drumo hook Notification, typical", "missing");
  if (auto p = coppie("hook-attese"))
    riga("drumo hook Edit while another waits / floor, typical", rapporto(*p), "<= 1.5x", p->rapporto <= 1.5);
  else
    riga("drumo hook Edit while another waits, typical", "missing", "<= 1.5x floor", false);

  // Growth with the registry's size, each size paired with the floor.
  for (long percorsi : {180L, 540L, 5000L, 25000L, 100000L, 200000L}) {
    const std::string n = std::to_string(percorsi);
    auto p = coppie("crescita-" + n);
    auto b = valore("byte_crescita-" + n);
    if (!p || !b) continue;
    riga("growth: " + n + " paths, " + cifre("%.2f MB", *b / 1e6) + ": hook, floor, peak",
         tempo(p->a) + ", " + tempo(p->b) + cifre(", %.1f MB", p->piccoA / 1e6));
  }

  // The MCP server answering one tool 10,000 times in one session.
  for (auto [nome, strumento, registro] : {std::array<std::string, 3>{"mcp-file", "drumo_file", "typical"},
                                           std::array<std::string, 3>{"mcp-stato", "drumo_stato", "large"}}) {
    if (auto m = coppie(nome)) {
      const double risposte = 10000 / m->a;
      riga("drumo mcp, 10,000 " + strumento + " calls, " + registro, tempo(m->a));
      riga("drumo mcp " + strumento + " answers per second, " + registro, cifre("%.0f /s", risposte), ">= 5,000 /s",
           risposte >= 5000);
    } else {
      riga("drumo mcp " + strumento, "missing", ">= 5,000 /s", false);
    }
  }

  if (auto w = coppie("widget")) {
    riga("DrumoWidget --voce, large registry", tempo(w->a));
    riga("DrumoWidget --voce / drumo hook, time, large", rapporto(*w), "<= 1.5x", w->rapporto <= 1.5);
    riga("processor time: DrumoWidget --voce, drumo hook, large",
         tempo(w->cpuA) + ", " + tempo(w->cpuB) + cifre(" = %.2fx", w->cpuA / w->cpuB));
    const double memoria = w->piccoA / w->piccoB;
    riga("DrumoWidget --voce / drumo hook, peak memory, large", cifre("%.2fx", memoria), "<= 1.5x", memoria <= 1.5);
  } else {
    riga("DrumoWidget --voce", "skipped (no DrumoWidget)");
  }

  if (auto app = coppie("app")) {
    const double sessioni = valore("sessioni_app").value_or(0), progetti = valore("progetti_app").value_or(0);
    riga("DrumoApp una-volta, " + cifre("%.0f", sessioni) + " sessions (tips unchanged)", tempo(app->a));
    const double tetto = 5 * sessioni + progetti;
    const std::string limite = cifre("<= %.0f", tetto) + " (5/session+1)";
    struct Passo {
      const char* nome;
      const char* chiave;
    };
    for (const Passo& p : {Passo{"first pass", "freddo"}, Passo{"next pass, nothing changed", "caldo"},
                           Passo{"pass after one branch moved", "mosso"}}) {
      auto git = valore(std::string("git_") + p.chiave), merge = valore(std::string("mergetree_") + p.chiave);
      if (!git || !merge) continue;
      riga(std::string("git processes besides merge-tree, ") + p.nome, cifre("%.0f", *git - *merge), limite,
           *git - *merge <= tetto);
      const double coppieCambiate = valore(std::string("coppie_") + p.chiave).value_or(0);
      riga(std::string("git merge-tree, ") + p.nome, cifre("%.0f", *merge),
           cifre("<= %.0f changed pairs", coppieCambiate), *merge <= coppieCambiate);
    }
  } else {
    riga("DrumoApp una-volta", "skipped (no DrumoApp)");
  }
  // The agent's own sandbox: what it adds to every call of the agent's shell.
  if (auto s = coppie("sandbox")) {
    riga("agent's shell call in its sandbox (bwrap), outside it", tempo(s->a) + ", " + tempo(s->b));
    riga("agent's shell call: added by the sandbox", tempo(s->a - s->b));
  } else {
    riga("agent's shell call in its sandbox", "skipped (no bwrap)");
  }
  if (auto prima = valore("carico_prima"), dopo = valore("carico_dopo"); prima && dopo)
    riga("load average of the machine, before and after", cifre("%.1f, ", *prima) + cifre("%.1f", *dopo));

  // DrumoApp corri left alone on the same project (bench/ozio).
  if (auto ozio = valore("git_ozio")) {
    riga("DrumoApp corri, idle pass: git processes", cifre("%.0f", *ozio), "0", *ozio == 0);
    auto git = valore("git_mossoUno"), merge = valore("mergetree_mossoUno");
    if (git && merge) {
      riga("DrumoApp corri, after one agent's commit: git but merge-tree", cifre("%.0f", *git - *merge),
           "<= 5", *git - *merge <= 5);
      const double coppie = valore("coppie_mossoUno").value_or(0);
      riga("DrumoApp corri, after one agent's commit: git merge-tree", cifre("%.0f", *merge),
           cifre("<= %.0f changed pairs", coppie), *merge <= coppie);
    }
    if (auto cpu = valore("cpu_corri"))
      riga("DrumoApp corri --ogni 2, idle, one core's CPU over 60 s", cifre("%.2f %%", *cpu), "<= 0.5 %", *cpu <= 0.5);
  } else {
    riga("DrumoApp corri", "skipped (no DrumoApp)");
  }

  if (!mancati.empty()) {
    std::printf("\nTargets missed:\n");
    for (const auto& m : mancati) std::printf("  %s\n", m.c_str());
    return 1;
  }
  std::printf("\nEvery target met.\n");
  return 0;
}
