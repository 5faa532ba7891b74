// DrumoApp's commands: one table of word and handler, which also gives the
// usage line and the manual page.
#pragma once

#include "core/sistema/manuale.h"

#include <string_view>

int principaleApp(int argc, char** argv);

/// DrumoApp's manual page, from the same command table as the usage line.
Manuale::Pagina manualeApp(std::string_view versione);
