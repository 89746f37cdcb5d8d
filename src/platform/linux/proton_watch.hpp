// Waiting on Proton processes: the short watch over a just-started game, and the prefix warm-up
// that runs Proton once and waits for it. Both poll the child with plain sleeps between.
#pragma once

#include <chrono>
#include <filesystem>

#include "support/process.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

struct WatchTimes {
  std::chrono::milliseconds limit{1500};
  std::chrono::milliseconds poll{50};
};

struct WarmupTimes {
  std::chrono::milliseconds limit{300'000};
  std::chrono::milliseconds poll{250};
};

// Watches the child for `times.limit` (an end exactly at the limit counts as a success). A child
// that ends in that time, with any status, fails with "Proton exited before the game window
// opened ({status}). See proton.log."; a failed query with "proton wait: {}". The caller keeps
// the child, which is reaped when it was seen to end.
Result<void> watch_early_exit(support::Child& child, const WatchTimes& times = {});

// Runs `proton run cmd /c exit` from `runtime_dir` with the Proton environment, its output in
// "proton-warmup.log", so that Proton creates or updates the prefix; waits up to `times.limit`
// and then kills it. The child is always reaped before this returns.
Result<void> warm_up_prefix(const std::filesystem::path& runtime_dir,
                            const WarmupTimes& times = {});

}  // namespace vornhold::platform
