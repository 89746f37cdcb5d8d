// "launcher.log" in the data directory: one line per successful update check, appended, never
// read back. Logging must not change an update check's outcome, so every failure is silent.
#pragma once

#include <string>

#include "lib/launcher_status.hpp"
#include "lib/update_check.hpp"

namespace vornhold::lib {

struct AppState;

// One line, without its line feed; optional texts as None or Some("...") with escapes.
std::string launcher_log_line(const LauncherStatus& status, const UpdateCheck& check);

// Appends the line for a fresh snapshot of the state and the check's outcome.
void append_launcher_log(AppState& state, const UpdateCheck& check);

}  // namespace vornhold::lib
