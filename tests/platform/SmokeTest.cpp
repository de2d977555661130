/*
 * Checks that the testkit points HOME and the XDG config and data folders at one temporary home.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testkit/TempHome.h"

TEST(TestHome, PointsHomeAndXdgFoldersAtTemporaryFolder) {
  const std::string home = testkit::TestHome().string();
  EXPECT_EQ(std::string(std::getenv("HOME")), home);
  EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), home + "/.config");
  EXPECT_EQ(std::string(std::getenv("XDG_DATA_HOME")), home + "/.local/share");
}
