// Opening an address in the user's browser, with the desktop's own opener.
#pragma once

#include <string>

/// Hands the address to the desktop's opener. False when there is no opener
/// or it failed, so the caller can print the address instead.
bool apriNelBrowser(const std::string& indirizzo);

/// The desktop's opener program (absolute path); "" when there is none.
std::string programmaPerAprire();
