// What a person is shown of the registry: the notifications a change
// deserves, one traffic-light colour word, and the two counts of the
// widget's headline. Pure functions: no files, no processes, no state.
#pragma once

#include "core/registro.h"

#include <string>
#include <vector>

/// One notification.
struct Avviso {
  std::string titolo;
  /// Always begins with the project's name and a colon.
  std::string testo;
  /// The event's identity: the same event always yields the same key, so
  /// whoever delivers notifications can tell a repeat from a new one.
  std::string chiave;

  Avviso(std::string titolo, std::string testo, std::string chiave);
  bool operator==(const Avviso&) const = default;
};

/// The title of the notification that sessions began to wait for the person.
inline const std::string titoloAttesa = "Drumo: uno aspetta una tua risposta";

/// The notifications for the change from `prima` to `dopo`: projects in key
/// order; for each its new overlaps, new predicted conflicts, newly broken
/// branches, a newly exceeded budget, a newly ready collection and, in one
/// notification, the sessions that began to wait for the person, in this
/// order. The caller keeps the registry it last compared and passes it as
/// `prima` next time.
std::vector<Avviso> avvisi(const Registro& prima, const Registro& dopo);

/// "rosso", "giallo", "verde" or "spento": the first rule that holds for any
/// project wins.
std::string coloreDrumo(const Registro& registro);

struct Riassunto {
  /// Sessions at work.
  int alLavoro = 0;
  /// Queued branches plus the distinct branches to fix.
  int inAttesa = 0;
  /// Sessions that wait for the person.
  int aspettanoTe = 0;
  bool operator==(const Riassunto&) const = default;
};

Riassunto riassunto(const Registro& registro);

/// The colour word of one project: `coloreDrumo` of a registry holding it alone.
std::string coloreProgetto(const ProgettoRegistro& progetto);

/// A project's line, as the widget and the panel show it:
/// "2 al lavoro · 1 aspetta te · 1 in coda · scontro in arrivo".
std::string sommario(const ProgettoRegistro& progetto);

/// The headline over all projects: "2 al lavoro · 1 in attesa", with
/// " · 1 aspetta te" when sessions wait for the person, or "Nessuna guardia
/// accesa" when no project is watched.
std::string titoloDrumo(const Registro& registro);
