// The widget's data side: one timeline entry built from the registry, the
// off entry, the gallery sample, and the provider the platform asks.
#pragma once

#include "core/json.h"
#include "core/registro.h"
#include "widget/kit/colore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One line of the widget: a project.
struct Riga {
  std::string id;  // a new random UUID for every line built
  std::string nome;
  std::string testo;
  Kit::Colore colore;
};

/// One timeline entry.
struct Voce {
  double date = 0;  // seconds since 1970: when it was built
  Kit::Colore colore;
  std::string titolo;
  std::vector<Riga> righe;
  bool acceso = false;
  /// The headline in its short form, for a status bar: "2 · 1" (at work,
  /// waiting), "spento", "nessuna guardia".
  std::string breve;
};

/// The widget shows a registry only while it is younger than this: one the
/// application has not refreshed for three minutes counts as switched off.
inline constexpr double freschezzaWidget = 180;

/// The entry from the real home's ~/.drumo/registro.json, now. The widget
/// always reads that fixed place, never the data folder named by DRUMO_HOME.
Voce leggi();

/// The file `leggi` reads; "" when there is no home at all.
std::string registroWidget();
/// Makes `leggi` read another registry file for the rest of the process: the
/// widget host's --registro, or the registry of $DRUMO_HOME, for a host
/// outside the sandbox (see `registroDelProgramma`).
void impostaRegistroWidget(const std::string& percorso);

/// The entry from the registry file at `percorso`, as at the moment `adesso`.
Voce leggiDa(const std::string& percorso, double adesso);

/// The entry for a registry read at `adesso`; the off entry when there is no
/// registry or it is stale. A registry stamped in the future is shown.
Voce voceDa(const std::optional<Registro>& registro, double adesso);

/// "Drumo è spento": the secondary colour, no lines.
Voce voceSpenta(double adesso);

/// The sample for the placeholder and the widget gallery.
Voce voceEsempio(double adesso);

/// A colour word of `coloreDrumo` as a colour; `ripiego` for any other word.
Kit::Colore coloreDi(std::string_view parola, Kit::Colore ripiego);

/// A random version 4 UUID in lower-case hexadecimal, 8-4-4-4-12.
std::string nuovoUuid();

/// The entry as scripts and status bars read it: acceso, colore (a colour
/// name), data, righe (colore, nome, testo) and titolo.
Json codifica(const Voce& voce);
