// trelm::version() against the headers and the project version.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "trelm/trelm.h"

namespace {

// The library reports the version its headers carry, and both agree with
// the project version the build was configured with.
TEST(Version, LibraryAndHeadersAgreeWithTheProject) {
  EXPECT_EQ(trelm::version(), TRELM_VERSION);
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d", trelm::version() / 10000, trelm::version() / 100 % 100,
                trelm::version() % 100);
  EXPECT_EQ(std::string(text), TRELM_PROJECT_VERSION);
  EXPECT_EQ(std::string(text),
            std::to_string(TRELM_VERSION_MAJOR) + "." + std::to_string(TRELM_VERSION_MINOR) + "." +
                std::to_string(TRELM_VERSION_PATCH));
}

}  // namespace
