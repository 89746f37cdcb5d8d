// Which manifest signing key each launcher build carries: the variant must hold the test key and
// nothing of the release key, or its update check would pass for the wrong reason or not at all;
// the launcher that ships must hold the release key only.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.hpp"
#include "trusted_key.hpp"

namespace vornhold::testing {
namespace {

TEST(BuiltInKey, EachLauncherBuildCarriesOnlyItsOwnKey) {
  const std::string test_key = trusted_key().public_key();
  const std::string release_key = VORNHOLD_RELEASE_PUBLIC_KEY;
  ASSERT_NE(test_key, release_key);
  const struct {
    const char* program;
    std::string carried;
    std::string absent;
  } cases[] = {
      {VORNHOLD_TESTKEY_LAUNCHER, test_key, release_key},
      {VORNHOLD_LAUNCHER, release_key, test_key},
  };
  for (const auto& c : cases) {
    const std::string image = read_file(c.program);
    EXPECT_NE(image.find(c.carried), std::string::npos) << c.program;
    EXPECT_EQ(image.find(c.absent), std::string::npos) << c.program;
  }
}

}  // namespace
}  // namespace vornhold::testing
