#include "app/browser.h"

std::string programmaPerAprire() { return "/usr/bin/open"; }
