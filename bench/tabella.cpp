// drumo_tabella: the table bench/run prints. It reads what the run left in
// one folder (Google Benchmark's and hyperfine's JSON exports, and a few
// counted values), prints every median and ratio beside its target, and
// exits with 1 when a target is missed.
//   drumo_tabella CARTELLA
#include "core/json.h"
#include "core/sistema/file.h"

#include <algorithm>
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

// The median of a hyperfine run by the command's name, in seconds.
std::optional<double> mediana(const std::string& file, const std::string& comando) {
  auto j = json(file);
  if (!j || !j->contains("results")) return std::nullopt;
  for (const auto& r : (*j)["results"])
    if (r.value("command", "") == comando && r.contains("median")) return r["median"].get<double>();
  return std::nullopt;
}

double medianaDi(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Every run's time of a command in one hyperfine export, in seconds.
std::vector<double> tempi(const std::string& file, const std::string& comando) {
  std::vector<double> t;
  auto j = json(file);
  if (!j || !j->contains("results")) return t;
  for (const auto& r : (*j)["results"])
    if (r.value("command", "") == comando && r.contains("times"))
      for (const auto& x : r["times"]) t.push_back(x.get<double>());
  return t;
}

// The rounds of one pair (prefisso-1.json, prefisso-2.json, ...): the median
// of each command over the runs of every round together, and their ratio.
// Rounds of the two commands side by side, pooled, let a change of load on
// the machine fall on both alike.
struct Giri {
  int quanti = 0;
  size_t corse = 0;
  double primo = 0, secondo = 0, rapporto = 0;
};
std::optional<Giri> giri(const std::string& prefisso, const std::string& primo, const std::string& secondo) {
  std::vector<double> a, b;
  int quanti = 0;
  for (int i = 1;; ++i) {
    const std::string file = prefisso + "-" + std::to_string(i) + ".json";
    auto x = tempi(file, primo), y = tempi(file, secondo);
    if (x.empty() || y.empty()) break;
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
    ++quanti;
  }
  if (a.empty()) return std::nullopt;
  const double ma = medianaDi(a), mb = medianaDi(b);
  return Giri{quanti, a.size(), ma, mb, ma / mb};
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
  std::printf("| %-66s | %20s | %-22s | %-4s |\n", misura.c_str(), valore.c_str(), obiettivo.c_str(),
              !raggiunto ? "" : *raggiunto ? "ok" : "MISS");
  if (raggiunto && !*raggiunto) mancati.push_back(misura);
}

std::string cifre(const char* formato, double n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, formato, n);
  return buf;
}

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

  std::printf("| %-66s | %20s | %-22s | %-4s |\n", "measure (median)", "value", "target", "");
  std::printf("|%s|%s|%s|%s|\n", std::string(68, '-').c_str(), std::string(22, '-').c_str(),
              std::string(24, '-').c_str(), std::string(6, '-').c_str());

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
      if (auto us = microsecondi(*misure, caso)) riga("in-process: " + nome, cifre("%.2f us", *us));
  } else {
    riga("in-process benchmarks", "missing");
  }

  if (auto g = giri("hook-tipico", "drumo hook", "floor")) {
    const std::string n = " (" + std::to_string(g->quanti) + " rounds, " + std::to_string(g->corse) + " runs)";
    riga("drumo hook Edit, typical registry" + n, cifre("%.3f ms", g->primo * 1000));
    riga("floor (read stdin + registry), typical registry" + n, cifre("%.3f ms", g->secondo * 1000));
    riga("drumo hook / floor, typical", cifre("%.2fx", g->rapporto), "<= 1.5x", g->rapporto <= 1.5);
  } else {
    riga("drumo hook, typical registry", "missing", "<= 1.5x floor", false);
  }

  if (auto g = giri("hook-grande", "drumo hook", "floor")) {
    const std::string n = " (" + std::to_string(g->quanti) + " rounds, " + std::to_string(g->corse) + " runs)";
    riga("drumo hook Edit, large registry" + n, cifre("%.2f ms", g->primo * 1000), "<= 30 ms", g->primo <= 0.030);
    riga("floor, large registry" + n, cifre("%.2f ms", g->secondo * 1000));
  } else {
    riga("drumo hook, large registry", "missing", "<= 30 ms", false);
  }
  auto picco = valore("picco_hook_grande"), byte = valore("byte_grande"), piccoPavimento = valore("picco_pavimento_grande");
  if (picco && byte) {
    riga("large registry file", cifre("%.2f MB", *byte / 1e6));
    if (piccoPavimento) riga("peak memory, floor, large", cifre("%.2f MB", *piccoPavimento / 1e6));
    riga("peak memory, drumo hook, large", cifre("%.2f MB", *picco / 1e6), "<= 4x file",
         *picco <= 4 * *byte);
    riga("peak memory / file size", cifre("%.2fx", *picco / *byte));
  } else {
    riga("peak memory of drumo hook, large", "missing", "<= 4x file", false);
  }

  // Growth with the registry's size: one row per size, by paths.
  for (long percorsi : {180L, 540L, 5000L, 25000L, 100000L, 200000L}) {
    const std::string n = std::to_string(percorsi);
    auto t = mediana("crescita-" + n + ".json", "drumo hook");
    auto b = valore("crescita_byte_" + n), p = valore("crescita_picco_" + n);
    if (!t || !b || !p) continue;
    riga("growth: drumo hook, " + n + " paths, " + cifre("%.2f MB", *b / 1e6) + " file",
         cifre("%.2f ms", *t * 1000) + cifre(", %.1f MB", *p / 1e6));
  }

  if (auto mcp = mediana("mcp.json", "drumo mcp")) {
    const double risposte = 10000 / *mcp;
    riga("drumo mcp, 10,000 drumo_file calls, typical", cifre("%.3f s", *mcp));
    riga("drumo mcp answers per second", cifre("%.0f /s", risposte), ">= 5,000 /s", risposte >= 5000);
  } else {
    riga("drumo mcp", "missing", ">= 5,000 /s", false);
  }

  if (auto app = mediana("app.json", "DrumoApp una-volta")) {
    riga("DrumoApp una-volta, 10 agent worktrees (tips unchanged)", cifre("%.1f ms", *app * 1000));
    const double sessioni = valore("sessioni_app").value_or(0), progetti = valore("progetti_app").value_or(0);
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
      const double coppie = valore(std::string("coppie_") + p.chiave).value_or(0);
      riga(std::string("git merge-tree, ") + p.nome, cifre("%.0f", *merge),
           cifre("<= %.0f changed pairs", coppie), *merge <= coppie);
    }
  } else {
    riga("DrumoApp una-volta", "skipped (no DrumoApp)");
  }

  if (!mancati.empty()) {
    std::printf("\nTargets missed:\n");
    for (const auto& m : mancati) std::printf("  %s\n", m.c_str());
    return 1;
  }
  std::printf("\nEvery target met.\n");
  return 0;
}
