#include "widget/kit/colore.h"

#include <gtest/gtest.h>

namespace {

TEST(Colore, Nomi) {
  EXPECT_EQ(Kit::nomeColore(Kit::Colore::green()), "green");
  EXPECT_EQ(Kit::nomeColore(Kit::Colore::yellow()), "yellow");
  EXPECT_EQ(Kit::nomeColore(Kit::Colore::red()), "red");
  EXPECT_EQ(Kit::nomeColore(Kit::Colore::secondary()), "secondary");
  // The widget's background; components outside 0...1 are clamped.
  EXPECT_EQ(Kit::nomeColore(Kit::Colore::sRGB(0.05, 0.09, 0.08)), "#0d1714");
  EXPECT_EQ(Kit::nomeColore(Kit::Colore::sRGB(-1, 2, 0.5)), "#00ff80");
}

}  // namespace
