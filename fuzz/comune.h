// What the fuzz targets share: a check that stops the run with the input
// kept, and a fixed registry that leads the guard and the MCP reports down
// every path (own session, a branch to fix, reservations, a predicted clash,
// a budget spent, reserved commands, a further folder).
#pragma once

#include "cli/vigile.h"
#include "core/registro.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// libFuzzer keeps the input of any crash; an abort is one.
#define VERIFICA(condizione)                                                              \
  do {                                                                                    \
    if (!(condizione)) {                                                                  \
      std::fprintf(stderr, "%s:%d: non vale: %s\n", __FILE__, __LINE__, #condizione);     \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

namespace Fuzz {

inline constexpr double ora = 1800000000;

/// How the guard names itself in the commands its answers suggest.
inline const std::string drumo = "\"/Applications/Drumo.app/Contents/Helpers/drumo\"";

/// What the adapter adds to a stop, the heads at the start, now and declared, drawn
/// from the input's size `n`, so that every combination comes up.
inline void testeDelloStop(EventoHook& evento, size_t n) {
  if (evento.evento != "Stop") return;
  if (n % 3) evento.testaAllInizio = n % 2 ? "1111111111111111111111111111111111111111" : "";
  evento.testaOra = n % 5 ? "2222222222222222222222222222222222222222" : "";
  // The head the ready store declares: none, one that does not say, the
  // head now, the head at the start.
  if (n % 7 == 1) evento.testaDichiarata = "";
  if (n % 7 == 2) evento.testaDichiarata = "2222222222222222222222222222222222222222";
  if (n % 7 == 3) evento.testaDichiarata = "1111111111111111111111111111111111111111";
}

inline Registro registro() {
  Sessione mia{"s1", "agente-1", "/p/wt1", "/p/wt1", StatoSessione::lavora, 30, {"src/a.c", "src/b.c"}, {"x.md"}, ""};
  mia.testa = "1111111111111111111111111111111111111111";
  Sessione altra{"s2", "agente-2", "/p/wt2/sub", "/p/wt2", StatoSessione::fermo, 4000, {"src/a.c"}, {"y.md"}, ""};
  altra.remoto = "mac-di-anna";
  Sessione guasta{"s3", "agente-3", "/p/wt3", "/p/wt3", StatoSessione::daSistemare, 10, {"src/c.c"}, {}, "nota"};
  guasta.scontro = Scontro{"agente-2", {"src/c.c"}};
  Sessione unita{"s4", "agente-4", "/p/wt4", "/p/wt4", StatoSessione::unito, 0, {"src/b.c"}, {}, ""};
  ProgettoRegistro p{"p",     "main", true, {mia, altra, guasta, unita}, {{"src/a.c", {"agente-1", "agente-2"}}},
                     {"agente-2"}, {"agente-4"}};
  p.previsti = {{{"agente-1", "agente-2"}, {"src/a.c"}}};
  p.riservati = {"npm test", "make"};
  p.prenotazioni = {{"agente-2", {"docs/", "src/d.c"}, ora - 60}};
  p.semaforo = Lanterna{"agente-2", "npm test", ora - 5, 4242};
  p.cartelle = {"/p-extra"};
  ProgettoRegistro q{"q", "master", true, {}, {}, {}, {}};
  q.budget = 10;
  q.spesaOggi = 12.5;
  ProgettoRegistro spento{"r", "main", false, {}, {}, {}, {}};
  return Registro{ora - 10, {{"/p", p}, {"/q", q}, {"/r", spento}}};
}

}  // namespace Fuzz
