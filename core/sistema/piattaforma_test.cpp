#include "core/sistema/piattaforma.h"

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// drumo finds the home folder without HOME through the user database as
// the system's own programs reach it; the answer is the one the C library
// of a dynamically linked program gives.
TEST(Piattaforma, CasaDellUtenteDalDatabase) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(Piattaforma::casaUtente(), pw->pw_dir);
}

}  // namespace
