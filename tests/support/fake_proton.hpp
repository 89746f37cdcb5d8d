// A stand-in for Proton, which this machine does not have. It keeps the part of Proton's contract
// the launcher relies on: `proton run PROGRAM ARGS...` works in the prefix that
// STEAM_COMPAT_DATA_PATH names, creates `pfx` and `version` there on first use, and exits 0.
// Environment variables make it record its calls, fail, hang, die by a signal or report its
// process id; they reach it because the launcher passes them through to Proton.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vornhold::testing {

// Settings of the stand-in, read from its environment.
inline constexpr const char* fake_proton_record = "FAKE_PROTON_RECORD";  // a directory
inline constexpr const char* fake_proton_exit = "FAKE_PROTON_EXIT";      // an exit code
inline constexpr const char* fake_proton_signal = "FAKE_PROTON_SIGNAL";  // e.g. KILL
// "1": never ends; "children": starts a process of its own that never ends (its pid goes to the
// started file's name with ".child" appended), then waits for it; "prefix": as "children", after
// making `pfx`, the way a Proton that is setting the prefix up has made it already
inline constexpr const char* fake_proton_hang = "FAKE_PROTON_HANG";
inline constexpr const char* fake_proton_delay = "FAKE_PROTON_DELAY";      // seconds to sleep
inline constexpr const char* fake_proton_started = "FAKE_PROTON_STARTED";  // file: gets its pid

// The script's text.
std::string fake_proton_script();

// Writes the script as `proton` (mode 0755) into the directory, creating it.
void write_fake_proton(const std::filesystem::path& runtime_dir);

struct ProtonCall {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

// The calls recorded in the record directory, oldest first.
std::vector<ProtonCall> recorded_proton_calls(const std::filesystem::path& record_dir);

}  // namespace vornhold::testing
