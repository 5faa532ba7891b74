// The guard's walls around git itself, in an agent's shell line and its
// write tools: the project's git folder is written by git alone (its hooks,
// refs and configuration hold the other walls), git's configuration comes
// from the project and not from the line, and nothing reaches a remote
// without the pre-push hook. Pure: everything comes from the arguments.
#pragma once

#include "cli/vigile_comandi.h"
#include "cli/vigile_riga.h"
#include "core/registro.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Vigile {

/// The refusal when `percorso` (absolute, resolved by name) lies in the git
/// folder of a project of the registry whose guard is on, or when a target
/// that goes with its content (`conContenuto`, rm -r) holds that folder.
std::optional<std::string> cartellaDiGit(std::string_view percorso, bool conContenuto, const Registro& registro);

/// The files whose mode, owner or attributes the commands change: chmod,
/// chown, chgrp, chattr, setfacl. A hook that is no longer executable is a
/// hook git no longer runs.
std::vector<Bersaglio> permessiCambiati(const std::vector<Lancio>& lanci);

/// The refusal when the line gives git configuration from outside the
/// project: an include (include.path, includeIf.*.path) through git -c,
/// --config-env or git config, or GIT_CONFIG_GLOBAL, GIT_CONFIG_SYSTEM,
/// GIT_CONFIG_PARAMETERS, GIT_CONFIG, GIT_CONFIG_COUNT and its keys and
/// values, assigned or exported.
std::optional<std::string> configurazioneDaFuori(const std::vector<Lancio>& lanci);

/// The refusal when the line reaches a remote past the pre-push hook
/// (git send-pack, http-push, a git remote-* helper run directly) or defines
/// an alias, with git -c or git config, whose value pushes, merges, skips the
/// hooks or does anything else the guard refuses of a git line: the alias's
/// own refusal. `tronco` and `drumo` as for `comandoPericoloso`.
std::optional<std::string> gitPerAltreVie(const std::vector<Lancio>& lanci, std::string_view tronco,
                                          const std::string& drumo);

}  // namespace Vigile
