// Where the installed client's executable and the Proton runtime to start it with are. Every call
// looks at the disk afresh; the installs may have replaced either tree since the last one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::lib {

// The executable named by the install record, when something exists at that path.
Result<std::filesystem::path> installed_client_executable();

// The runtime directory (not its `proton` file): the recorded one when usable, else the greatest
// name in "runtime" whose `proton` is a regular file.
std::optional<std::filesystem::path> find_proton_runtime();

// The stamp in a runtime's directory: its version and one line feed.
inline constexpr std::string_view runtime_stamp_name = ".runtime-version";

// Whether the runtime directory holds `version`: its stamp, trimmed of white space, is exactly that
// version and its `proton` is a regular file. A missing or unreadable stamp is not current. The
// runtime install and the update check both judge by this, so PLAY downloads exactly what the
// check announced.
bool runtime_is_current(const std::filesystem::path& runtime, std::string_view version);

}  // namespace vornhold::lib
