// drumo_fixture: writes a benchmark registry and the inputs that go with it.
//   drumo_fixture tipico|grande|P,S,F CARTELLA [--solo-registro]
// CARTELLA/home/registro.json (stamped now), CARTELLA/edit.json, bash.json and
// avviso.json (hook events), CARTELLA/attese.json (another session waiting, to
// copy into home/ when wanted), CARTELLA/mcp.txt (10,000 drumo_file requests); the agent
// folder of session 0 is created so that the event's folder exists.
#include "bench/fixture.h"
#include "core/json.h"
#include "core/sistema/file.h"
#include "core/sistema/tempo.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

bool misuraDa(std::string_view testo, Banco::Misura& m) {
  if (testo == "tipico") return m = Banco::tipico, true;
  if (testo == "grande") return m = Banco::grande, true;
  return std::sscanf(std::string(testo).c_str(), "%d,%d,%d", &m.progetti, &m.sessioni, &m.file) == 3 &&
         m.progetti > 0 && m.sessioni > 0 && m.file > 0;
}

bool scrivi(const std::string& percorso, std::string_view testo) {
  if (Sistema::scriviAtomico(percorso, testo)) return true;
  std::fprintf(stderr, "drumo_fixture: non riesco a scrivere %s\n", percorso.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Banco::Misura misura{};
  if (argc < 3 || !misuraDa(argv[1], misura)) {
    std::fprintf(stderr, "Uso: drumo_fixture tipico|grande|PROGETTI,SESSIONI,FILE CARTELLA [--solo-registro]\n");
    return 2;
  }
  const std::string cartella = argv[2];
  const bool soloRegistro = argc > 3 && std::string_view(argv[3]) == "--solo-registro";
  if (!Sistema::creaCartelle(cartella + "/home") || !Sistema::creaCartelle(Banco::agente(cartella, 0, 0))) {
    std::fprintf(stderr, "drumo_fixture: non riesco a creare %s\n", cartella.c_str());
    return 1;
  }
  const Registro r = Banco::registro(cartella, misura, Sistema::adesso());
  if (!scrivi(cartella + "/home/registro.json", JsonTesto::compatto(codifica(r)))) return 1;
  if (soloRegistro) return 0;

  std::string chiamate;
  for (long id = 1; id <= 10000; ++id) chiamate += Banco::chiamataFile(cartella, misura, id) + "\n";
  if (!scrivi(cartella + "/edit.json", Banco::eventoEdit(cartella, misura)) ||
      !scrivi(cartella + "/bash.json", Banco::eventoBash(cartella)) ||
      !scrivi(cartella + "/avviso.json", Banco::eventoAvviso(cartella)) ||
      !scrivi(cartella + "/attese.json", Banco::attesaAltrui(cartella)) || !scrivi(cartella + "/mcp.txt", chiamate))
    return 1;
  return 0;
}
