// In-process costs of what every drumo hook and drumo mcp call does: decoding
// the registry, the guard's decisions, splitting a shell line, and one MCP
// drumo_file answer.
#include "bench/fixture.h"
#include "cli/mcp.h"
#include "cli/vigile.h"
#include "core/json.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const std::string base = "/banco";
// The program's quoted path, as the guidance messages embed it.
const std::string drumo = "\"/Applications/Drumo.app/Contents/Helpers/drumo\"";
// Drumo's data folder, as the hook passes it: files there are checked on every call.
const std::string cartellaDati = "/home/agente/.drumo";

Banco::Misura misura(const benchmark::State& stato) { return stato.range(0) ? Banco::grande : Banco::tipico; }

struct Dati {
  double ora;
  Registro registro;
  std::string testo;
};

Dati crea(Banco::Misura m) {
  double ora = Sistema::adesso();
  Registro r = Banco::registro(base, m, ora);
  return Dati{ora, r, JsonTesto::compatto(codifica(r))};
}

const Dati& dati(Banco::Misura m) {
  static const Dati tipico = crea(Banco::tipico);
  static const Dati grande = crea(Banco::grande);
  return m.sessioni == Banco::grande.sessioni ? grande : tipico;
}

EventoHook edit(Banco::Misura m) {
  const std::string cwd = Banco::agente(base, 0, 0);
  return {"PreToolUse", cwd, "Edit", cwd + "/" + Banco::file(m.sessioni - 1, m.file - 1), ""};
}

void DecodificaRegistro(benchmark::State& stato) {
  const Dati& d = dati(misura(stato));
  for (auto _ : stato) benchmark::DoNotOptimize(decodificaRegistro(d.testo));
  stato.SetBytesProcessed(int64_t(stato.iterations()) * int64_t(d.testo.size()));
  stato.counters["byte"] = double(d.testo.size());
}
BENCHMARK(DecodificaRegistro)->ArgName("grande")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Vigile::decidi on one event, after checking that it gives the answer
// whose cost the figure is meant to be.
void decidi(benchmark::State& stato, Banco::Misura m, const EventoHook& evento, Risposta::Tipo atteso,
            const char* altrimenti) {
  const Dati& d = dati(m);
  const std::optional<Registro> registro = d.registro;
  if (Vigile::decidi(evento, registro, d.ora, drumo, cartellaDati).tipo != atteso) stato.SkipWithError(altrimenti);
  for (auto _ : stato) benchmark::DoNotOptimize(Vigile::decidi(evento, registro, d.ora, drumo, cartellaDati));
}

void DecidiEdit(benchmark::State& stato) {
  decidi(stato, misura(stato), edit(misura(stato)), Risposta::Tipo::contesto, "no context");
}
BENCHMARK(DecidiEdit)->ArgName("grande")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

EventoHook bash(const std::string& riga) { return {"PreToolUse", Banco::agente(base, 0, 0), "Bash", "", riga}; }

void DecidiBash(benchmark::State& stato) {
  decidi(stato, Banco::tipico,
         bash("git add src/a.cpp && git commit -m \"sistema il calcolo\" && npm test -- --watch"),
         Risposta::Tipo::blocca, "not blocked");
}
BENCHMARK(DecidiBash)->Unit(benchmark::kMicrosecond);

// An ordinary line that every check lets through, so each of them reads it
// whole: git's hooks, the files it writes (a redirection and tee), Drumo's
// data folder.
void DecidiBashPermesso(benchmark::State& stato) {
  decidi(stato, Banco::tipico,
         bash("git add src/a.cpp && git commit -m \"sistema il calcolo\" && cargo build 2>&1 | tee build.log"),
         Risposta::Tipo::niente, "not allowed");
}
BENCHMARK(DecidiBashPermesso)->Unit(benchmark::kMicrosecond);

void Comandi(benchmark::State& stato) {
  const std::string riga =
      "cd app && FOO=1 npm test -- --watch # prova\ngit add src/a.cpp && git commit -m \"sistema; il | calcolo\" || "
      "echo 'fallito' | tee log.txt";
  for (auto _ : stato) benchmark::DoNotOptimize(Vigile::comandi(riga));
}
BENCHMARK(Comandi)->Unit(benchmark::kMicrosecond);

void RispondiFile(benchmark::State& stato) {
  const Dati& d = dati(misura(stato));
  const std::optional<Registro> registro = d.registro;
  const std::string riga = Banco::chiamataFile(base, misura(stato), 7);
  const std::string cwd = Banco::agente(base, 0, 0);
  auto pronto = [](const std::string&, bool) { return std::pair<int32_t, std::string>{1, ""}; };
  for (auto _ : stato) benchmark::DoNotOptimize(MCP::rispondi(riga, cwd, registro, d.ora, pronto));
}
BENCHMARK(RispondiFile)->ArgName("grande")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the MCP loop does per line: read the registry file, decode it, answer.
void LeggiERispondiFile(benchmark::State& stato) {
  const Banco::Misura m = misura(stato);
  const Dati& d = dati(m);
  char modello[] = "/tmp/drumo-banco-XXXXXX";
  if (!mkdtemp(modello)) {
    stato.SkipWithError("no temporary folder");
    return;
  }
  const std::string percorso = std::string(modello) + "/registro.json";
  Sistema::scriviAtomico(percorso, d.testo);
  const std::string riga = Banco::chiamataFile(base, m, 7);
  const std::string cwd = Banco::agente(base, 0, 0);
  auto pronto = [](const std::string&, bool) { return std::pair<int32_t, std::string>{1, ""}; };
  for (auto _ : stato) benchmark::DoNotOptimize(MCP::rispondi(riga, cwd, leggiRegistro(percorso), d.ora, pronto));
  Sistema::cancella(percorso);
  rmdir(modello);
}
BENCHMARK(LeggiERispondiFile)->ArgName("grande")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
