// The log files that receive a Proton process's output, "proton.log" for the game and
// "proton-warmup.log" for the prefix warm-up, and the messages about their handles.
#pragma once

#include <string>
#include <string_view>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

inline constexpr std::string_view game_log_name = "proton.log";
inline constexpr std::string_view warmup_log_name = "proton-warmup.log";

// Creates `name` in the data directory anew for writing (mode 0666 less the umask): what sits at
// the name, an earlier log or a planted link of either kind, is removed first, so the output never
// lands in a file elsewhere. Fails with the data directory's message, or "create {name}: {}".
Result<support::UniqueFd> create_log_file(std::string_view name);

// "clone proton.log: {}", for a handle of the game's log that cannot be duplicated.
std::string clone_log_error(std::string_view cause);
// "launch failed: {}", for a game process that cannot be started.
std::string launch_failed_error(std::string_view cause);

}  // namespace vornhold::platform
