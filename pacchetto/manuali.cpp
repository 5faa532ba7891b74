// Writes the programs' manual pages, drumo.1, DrumoApp.1 and DrumoWidget.1,
// into the folder it is given: each from the program's own command or
// option table, the one its usage line is printed from. The build runs it;
// it is not installed.
#include "app/programma.h"
#include "cli/entrata.h"
#include "core/sistema/manuale.h"
#include "widget/programma.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: DrumoManuali CARTELLA\n");
    return 2;
  }
  const std::string cartella = argv[1];
  for (const Manuale::Pagina& p :
       {manualeDrumo(DRUMO_VERSIONE), manualeApp(DRUMO_VERSIONE), manualeWidget(DRUMO_VERSIONE)}) {
    const std::string file = cartella + "/" + p.programma + ".1";
    std::ofstream uscita(file, std::ios::binary | std::ios::trunc);
    uscita << Manuale::roff(p);
    if (!uscita.flush()) {
      std::fprintf(stderr, "DrumoManuali: non riesco a scrivere %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
