// A helper the data folder's tests run in a fresh process: the folder is
// computed once per process, from the environment it starts with. It prints
// the paths it finds, one a line.
//   dove_figlio con    the registry's path, then again after DRUMO_HOME changed
//   dove_figlio senza  without DRUMO_HOME: the registry's and the ready store's paths
#include "core/dove.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view modo = argc > 1 ? argv[1] : "";
  if (modo == "con") {
    std::printf("%s\n", Dove::registro().c_str());
    // Fixed at first use: a later change of the environment has no effect.
    setenv("DRUMO_HOME", "/altrove", 1);
    std::printf("%s\n", Dove::registro().c_str());
    return 0;
  }
  if (modo == "senza") {
    unsetenv("DRUMO_HOME");
    std::printf("%s\n%s\n", Dove::registro().c_str(), Dove::pronti().c_str());
    return 0;
  }
  return 2;
}
