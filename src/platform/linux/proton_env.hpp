// The environment every Proton process runs with, and the process command built with it. The
// launcher may itself run from a packaged image whose interpreter and library variables would
// break Proton's own Python and libraries; those are taken out, the rest passes through.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

// Removed from every Proton process's environment, in this order.
inline constexpr std::array<std::string_view, 14> removed_proton_variables = {
    "PYTHONHOME",
    "PYTHONPATH",
    "PYTHONSTARTUP",
    "PYTHONDONTWRITEBYTECODE",
    "LD_LIBRARY_PATH",
    "LD_PRELOAD",
    "APPDIR",
    "APPIMAGE",
    "ARGV0",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GTK_IM_MODULE_FILE",
    "GIO_EXTRA_MODULES"};

// The entries of a PATH value split at every ":" (empty entries kept) without those that lie in
// a packaged image's mount directory (containing "/.mount_"), in their order.
std::vector<std::string> filtered_path_entries(std::string_view path);

// Applies the Proton changes to `env`, which holds the launcher's environment: the removals, the
// filtered PATH (left alone when unset, not UTF-8, or filtered down to nothing), the compat-data
// and client paths, and PROTON_ENABLE_WAYLAND=0 unless the variable is there in any form.
void apply_proton_environment(support::Environment& env, const std::filesystem::path& compatdata,
                              const std::filesystem::path& client);

// A command for `program` (the `proton` file of a runtime) with the Proton environment. Creates
// "compatdata" and the client directory first; their failures are the messages. No arguments and
// no stream redirections are set: the caller adds them.
Result<support::Command> proton_command(const std::filesystem::path& program);

}  // namespace vornhold::platform
