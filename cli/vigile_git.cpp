// The guard's walls around git itself.
#include "cli/vigile_git.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Vigile {
namespace {

const std::string cartellaScrittaDaGit =
    "Drumo: nella cartella di git del progetto scrive solo git: hook, rami e configurazione non si toccano a mano.";
const std::string configurazioneEsterna =
    "Drumo: i controlli di git restano accesi: niente configurazione di git da fuori del progetto (include.path, "
    "GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM, GIT_CONFIG_PARAMETERS).";
const std::string nientePush = "Drumo: niente push. Il tronco lo muove chi usa Drumo, da Drumo.";

bool inizia(std::string_view testo, std::string_view prefisso) { return testo.substr(0, prefisso.size()) == prefisso; }
bool finisce(std::string_view testo, std::string_view suffisso) {
  return testo.size() >= suffisso.size() && testo.substr(testo.size() - suffisso.size()) == suffisso;
}

// `percorso` is `cartella` or lies below it; a mere common prefix is not.
bool dentro(std::string_view percorso, std::string_view cartella) {
  if (!inizia(percorso, cartella)) return false;
  return percorso.size() == cartella.size() || percorso[cartella.size()] == '/' || cartella == "/";
}

std::string minuscolo(std::string_view testo) {
  std::string r(testo);
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// One "-c name=value" (or --config-env, git config's own) that a git command
// gives: the name as written, and its value when the line tells it.
struct Voce {
  std::string nome;
  std::optional<Parola> valore;
};

// A git command as the guard needs it: where its subcommand stands and the
// configuration its global options give.
struct Git {
  size_t sotto = 0;
  std::vector<Voce> voci;
};

// The global options that take the next word as their value when not given
// one after "=".
bool conValore(std::string_view opzione) {
  static constexpr std::array<std::string_view, 7> lunghe = {"--git-dir",   "--work-tree",   "--namespace",
                                                             "--super-prefix", "--config-env", "--list-cmds",
                                                             "--attr-source"};
  return opzione == "-C" || opzione == "-c" || std::find(lunghe.begin(), lunghe.end(), opzione) != lunghe.end();
}

Voce voceDa(const Parola& parola) {
  const size_t uguale = parola.testo.find('=');
  if (uguale == std::string::npos) return {parola.testo, std::nullopt};
  return {parola.testo.substr(0, uguale), Parola{parola.testo.substr(uguale + 1), parola.nota}};
}

std::optional<Git> comeGit(const Lancio& l) {
  if (l.programma() != "git") return std::nullopt;
  const auto& p = l.parole;
  Git g;
  size_t i = 1;
  while (i < p.size() && p[i].nota && inizia(p[i].testo, "-") && p[i].testo != "-") {
    const std::string& w = p[i].testo;
    if (w == "-c" && i + 1 < p.size()) {
      g.voci.push_back(voceDa(p[i + 1]));
    } else if (w == "--config-env" && i + 1 < p.size()) {
      // Its value comes from a variable the line does not tell.
      g.voci.push_back({voceDa(p[i + 1]).nome, std::nullopt});
    } else if (inizia(w, "--config-env=")) {
      g.voci.push_back({voceDa(Parola{w.substr(13), true}).nome, std::nullopt});
    }
    i += conValore(w) ? 2 : 1;
  }
  g.sotto = std::min(i, p.size());
  return g;
}

// What `git config` sets, for the forms that set a value: `git config NAME
// VALUE` with its options, and `git config set NAME VALUE`. An editor run on
// the configuration (-e, edit) may write anything: its name is "".
std::vector<Voce> impostateDaConfig(const Lancio& l, size_t sotto) {
  const auto& p = l.parole;
  std::vector<const Parola*> operandi;
  bool sola = false;  // a reading, an unsetting or a listing: nothing is set
  for (size_t k = sotto + 1; k < p.size(); ++k) {
    const Parola& w = p[k];
    const std::string& t = w.testo;
    // After the name, a value that begins with "-" is still the value.
    if (!w.nota || t.size() < 2 || t[0] != '-' || (!operandi.empty() && operandi[0]->testo != "set") ||
        operandi.size() >= 2) {
      operandi.push_back(&w);
      continue;
    }
    if (t == "-e" || t == "--edit") return {{"", std::nullopt}};
    if (t == "-f" || t == "--file" || t == "--blob" || t == "-t" || t == "--type" || t == "--default" ||
        t == "--comment")
      ++k;
    else if (inizia(t, "--get") || inizia(t, "--unset") || t == "-l" || t == "--list" || t == "--rename-section" ||
             t == "--remove-section")
      sola = true;
  }
  if (sola || operandi.empty()) return {};
  const std::string& primo = operandi[0]->testo;
  if (primo == "edit") return {{"", std::nullopt}};
  if (primo == "set") {
    if (operandi.size() < 3) return {};
    return {{operandi[1]->testo, *operandi[2]}};
  }
  if (primo == "get" || primo == "list" || primo == "unset" || primo == "rename-section" || primo == "remove-section")
    return {};
  if (operandi.size() < 2) return {};
  return {{primo, *operandi[1]}};
}

// Every configuration entry a git command sets: its -c and --config-env, and
// what git config writes.
std::vector<Voce> impostate(const Lancio& l, const Git& g) {
  std::vector<Voce> voci = g.voci;
  if (g.sotto < l.parole.size() && l.parole[g.sotto] == "config") {
    auto scritte = impostateDaConfig(l, g.sotto);
    voci.insert(voci.end(), scritte.begin(), scritte.end());
  }
  return voci;
}

bool inclusione(std::string_view nome) {
  const std::string n = minuscolo(nome);
  return n == "include.path" || (inizia(n, "includeif.") && finisce(n, ".path"));
}

// The variables through which git takes configuration from outside.
bool variabileDiConfigurazione(std::string_view nome) {
  return nome == "GIT_CONFIG_GLOBAL" || nome == "GIT_CONFIG_SYSTEM" || nome == "GIT_CONFIG_PARAMETERS" ||
         nome == "GIT_CONFIG" || nome == "GIT_CONFIG_COUNT" || inizia(nome, "GIT_CONFIG_KEY_") ||
         inizia(nome, "GIT_CONFIG_VALUE_");
}

std::string_view nomeAssegnato(std::string_view parola) { return parola.substr(0, parola.find('=')); }

// The programs that push without the pre-push hook.
bool spingeSenzaHook(std::string_view programma) {
  return programma == "git-send-pack" || programma == "git-http-push" || inizia(programma, "git-remote-");
}

}  // namespace

std::optional<std::string> cartellaDiGit(std::string_view percorso, bool conContenuto, const Registro& registro) {
  for (const auto& [chiave, progetto] : registro.progetti) {
    if (!progetto.guardia) continue;
    const std::string git = chiave + "/.git";
    if (dentro(percorso, git) || (conContenuto && dentro(git, percorso))) return cartellaScrittaDaGit;
  }
  return std::nullopt;
}

std::vector<Bersaglio> permessiCambiati(const std::vector<Lancio>& lanci) {
  std::vector<Bersaglio> trovati;
  for (const Lancio& l : lanci) {
    const std::string_view nome = l.programma();
    if (nome != "chmod" && nome != "chown" && nome != "chgrp" && nome != "chattr" && nome != "setfacl") continue;
    bool ricorsivo = false;
    for (size_t k = 1; k < l.parole.size(); ++k)
      if (l.parole[k] == "-R" || l.parole[k] == "--recursive") ricorsivo = true;
    // The mode or the owner is taken for a path too: it lands where the
    // files it is given do, so it never refuses what they would not.
    for (size_t k = 1; k < l.parole.size(); ++k) {
      const Parola& w = l.parole[k];
      if (w.nota && (w.testo.empty() || w.testo[0] == '-')) continue;
      if (auto p = percorsoDi(l, w)) trovati.push_back({std::move(*p), ricorsivo});
    }
  }
  return trovati;
}

std::optional<std::string> configurazioneDaFuori(const std::vector<Lancio>& lanci) {
  for (const Lancio& l : lanci) {
    for (const Parola& a : l.assegnazioni)
      if (variabileDiConfigurazione(nomeAssegnato(a.testo))) return configurazioneEsterna;
    const std::string_view nome = l.programma();
    if (nome == "export" || nome == "declare" || nome == "typeset" || nome == "readonly" || nome == "local" ||
        nome == "env") {
      for (size_t k = 1; k < l.parole.size(); ++k)
        if (variabileDiConfigurazione(nomeAssegnato(l.parole[k].testo))) return configurazioneEsterna;
    }
    const auto g = comeGit(l);
    if (!g) continue;
    for (const Voce& v : impostate(l, *g))
      if (v.nome.empty() || inclusione(v.nome)) return configurazioneEsterna;
  }
  return std::nullopt;
}

std::optional<std::string> gitPerAltreVie(const std::vector<Lancio>& lanci, std::string_view tronco,
                                          const std::string& drumo) {
  for (const Lancio& l : lanci) {
    if (spingeSenzaHook(l.programma())) return nientePush;
    const auto g = comeGit(l);
    if (!g) continue;
    if (g->sotto < l.parole.size()) {
      const Parola& sotto = l.parole[g->sotto];
      if (sotto.nota && (sotto.testo == "send-pack" || sotto.testo == "http-push" || inizia(sotto.testo, "remote-")))
        return nientePush;
    }
    // An alias runs its value as git's words, or as a shell line after "!":
    // the guard reads it as it would that line.
    for (const Voce& v : impostate(l, *g)) {
      if (!inizia(minuscolo(v.nome), "alias.") || !v.valore) continue;
      const std::string& valore = v.valore->testo;
      const std::string riga = inizia(valore, "!") ? valore.substr(1) : "git " + valore;
      const auto espansi = leggiRiga(riga, l.cartella.value_or(""));
      if (auto m = comandoPericoloso(espansi, tronco, drumo)) return m;
      if (auto m = controlliGitSpenti(espansi)) return m;
      if (auto m = configurazioneDaFuori(espansi)) return m;
      if (auto m = gitPerAltreVie(espansi, tronco, drumo)) return m;
    }
  }
  return std::nullopt;
}

}  // namespace Vigile
