/*
 * Tests ExitStatus text and success. A normal exit prints its code and succeeds only with 0. A
 * signal prints its number, the name for named signals and a core-dump note when asked, and never
 * counts as success.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace vornhold::support {
namespace {

TEST(ExitStatus, Text) {
  struct Case {
    ExitStatus status;
    std::string text;
    bool success;
  };
  // The value of SIGRTMIN + 2 is not a fixed number, so its expected text is built from it; it
  // prints without a name.
  const std::vector<Case> cases = {
      {ExitStatus::exited(0), "exit status: 0", true},
      {ExitStatus::exited(3), "exit status: 3", false},
      {ExitStatus::exited(255), "exit status: 255", false},
      {ExitStatus::signalled(SIGKILL), "signal: 9 (SIGKILL)", false},
      {ExitStatus::signalled(SIGTERM), "signal: 15 (SIGTERM)", false},
      {ExitStatus::signalled(SIGSEGV, true), "signal: 11 (SIGSEGV) (core dumped)", false},
      {ExitStatus::signalled(SIGRTMIN + 2), "signal: " + std::to_string(SIGRTMIN + 2), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.text(), c.text);
    EXPECT_EQ(c.status.success(), c.success) << c.text;
  }
}

}  // namespace
}  // namespace vornhold::support
