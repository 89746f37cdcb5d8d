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
// and then kills its whole process group. The child is always reaped before this returns. The
// prefix is marked as being warmed (compatdata.hpp) until Proton has ended with status 0.
Result<void> warm_up_prefix(const std::filesystem::path& runtime_dir,
                            const WarmupTimes& times = {});

// Ends every warm-up still running, for when the launcher's window has closed: each one's process
// group gets SIGKILL and its Proton is reaped, and no warm-up starts afterwards. The prefix of such
// a warm-up keeps its mark, so it does not count as ready at the next start.
void end_prefix_warmups();

}  // namespace vornhold::platform
