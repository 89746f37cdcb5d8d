/*
 * Checks run_blocking, which runs a piece of work on another thread, waits for it and hands back
 * its result. A message the work returns passes through unchanged, while anything thrown, or a
 * thread that cannot start, becomes a failure that begins with the prefix given as the first
 * argument.
 */
#include "install/blocking_task.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/thread_start.hpp"

namespace vornhold::install {
namespace {

TEST(RunBlockingTest, WaitsForTheWorkAndTurnsEscapingFaultsIntoTheMessage) {
  struct Case {
    const char* name;
    std::function<Result<void>()> work;
    std::string expected;  // empty for success
  } cases[] = {
      {"success", [] { return Result<void>{}; }, ""},
      {"the work's own message", [] { return Result<void>(fail("read zip: i/o error")); },
       "read zip: i/o error"},
      {"an exception", []() -> Result<void> { throw std::runtime_error("extraction crashed"); },
       "install task join: extraction crashed"},
      {"something that is no exception", []() -> Result<void> { throw 42; },
       "install task join: unknown exception"},
  };
  // An exception's what() text follows the prefix, and a thrown value that is no std::exception
  // gives "unknown exception" instead.
  for (const auto& c : cases) {
    auto result = run_blocking("install task join: ", c.work);
    EXPECT_EQ(result ? "" : result.error(), c.expected) << c.name;
  }
}

TEST(RunBlockingTest, RunsOffTheCallingThreadAndGivesItsValue) {
  const auto caller = std::this_thread::get_id();
  auto worker = run_blocking("task join: ",
                             [] { return Result<std::thread::id>(std::this_thread::get_id()); });
  ASSERT_TRUE(worker);
  // The id the work saw differs from the caller's, so the work ran on a thread of its own.
  EXPECT_NE(*worker, caller);
}

// A worker that cannot be started is a failed task like any other, whatever the start threw.
TEST(RunBlockingTest, AWorkerThatCannotStartIsReportedAndNeverRuns) {
  const struct {
    support::ThreadStartFault fault;
    const char* expected;
  } cases[] = {
      {support::ThreadStartFault::no_memory, "install task join: std::bad_alloc"},
      {support::ThreadStartFault::no_thread, "install task join: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    bool ran = false;
    // Refuses only the next thread start, the worker's.
    support::RefusedThreadStarts refused(1, c.fault);
    auto result = run_blocking("install task join: ", [&] {
      ran = true;
      return Result<void>{};
    });
    EXPECT_EQ(result ? "" : result.error(), c.expected);
    // The work must not fall back to running on the calling thread.
    EXPECT_FALSE(ran) << c.expected;
  }
}

}  // namespace
}  // namespace vornhold::install
