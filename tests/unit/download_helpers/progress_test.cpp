/*
 * Checks progress_percent, the compact JSON of a progress value, and that the emit functions send
 * that JSON to a recorder under their event names.
 */
#include "download/progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/download_events.hpp"

namespace vornhold::download {
namespace {

constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

struct PercentCase {
  std::uint64_t done;
  std::uint64_t total;
  unsigned percent;
};

TEST(ProgressPercent, FollowsTheFloorOfTheShareDone) {
  // The percent is the floor of 100 * done / total, capped at 100, and 0 when total is 0: 1 of 3
  // gives 100 / 3 = 33. The u64_max rows expect 0 once 100 * done no longer fits in 64 bits, even
  // when done equals total.
  const PercentCase cases[] = {
      {0, 300, 0},
      {150, 300, 50},
      {1, 3, 33},
      {299, 300, 99},
      {300, 300, 100},
      {400, 300, 100},  // more than the total counts as the total
      {0, 0, 0},        // nothing to do: no division by zero
      {5, 0, 0},
      {u64_max / 100, u64_max, 0},      // just under 1 %, the largest product that fits
      {u64_max / 100 + 1, u64_max, 0},  // the product overflows
      {u64_max, u64_max, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progress_percent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST(ProgressJson, IsCompactWithTheKeysInOrder) {
  EXPECT_EQ(progress_json(progress_of(150, 300)),
            R"({"percent":50,"bytes_done":150,"bytes_total":300})");
  // A progress value given directly keeps its percent as given, here 100, rather than one worked
  // out again from the byte counts.
  EXPECT_EQ(
      progress_json({100, u64_max, u64_max}),
      R"({"percent":100,"bytes_done":18446744073709551615,"bytes_total":18446744073709551615})");
}

TEST(EmitProgress, SendsTheNamedEventWithItsPayload) {
  testing::EventRecorder recorder;
  emit_progress(recorder, launcher_update_progress_event, progress_of(1, 4));
  // The percent of 100 with zero bytes is sent unchanged under download-progress.
  emit_download_progress(recorder, {100, 0, 0});
  const std::vector<testing::SentEvent> expected = {
      {"launcher-update-progress", R"({"percent":25,"bytes_done":1,"bytes_total":4})"},
      {"download-progress", R"({"percent":100,"bytes_done":0,"bytes_total":0})"},
  };
  EXPECT_EQ(recorder.events(), expected);
}

}  // namespace
}  // namespace vornhold::download
