// Proton's compat-data directory, "compatdata" in the data directory, which holds the Windows
// prefix. Proton creates and updates the prefix; the launcher only tells whether it is there.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::platform {

// "compatdata", created with its missing parents. The data directory's failures come back
// unchanged; creating "compatdata" fails with "create compatdata dir: {}".
Result<std::filesystem::path> compatdata_dir();

// The launcher's own mark in "compatdata" of a warm-up under way. Proton makes `pfx` as soon as it
// starts, long before the prefix is usable, so the mark is made before the warm-up starts and
// removed only when it has succeeded: a warm-up cut short (killed at its time-out or when the
// window closed, or with the launcher itself) leaves a prefix that does not count as ready.
inline constexpr std::string_view warmup_pending_name = ".warmup-pending";

// Makes the mark in `compatdata` anew; fails with the system's error text.
Result<void> mark_warmup_pending(const std::filesystem::path& compatdata);
// Removes the mark; a failure leaves the prefix not ready, which a later warm-up mends.
void clear_warmup_pending(const std::filesystem::path& compatdata);

// Whether Proton has set up the prefix: no warm-up mark is there, and `pfx` is a directory or
// `version` a regular file in "compatdata" (links followed). Creates "compatdata"; any failure
// answers false.
bool prefix_ready();

}  // namespace vornhold::platform
