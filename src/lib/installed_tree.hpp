// Where the installed client's executable and the Proton runtime to start it with are. Every call
// looks at the disk afresh; the installs may have replaced either tree since the last one.
#pragma once

#include <filesystem>
#include <optional>

#include "support/result.hpp"

namespace vornhold::lib {

// The executable named by the install record, when something exists at that path.
Result<std::filesystem::path> installed_client_executable();

// The runtime directory (not its `proton` file): the recorded one when usable, else the greatest
// name in "runtime" whose `proton` is a regular file.
std::optional<std::filesystem::path> find_proton_runtime();

}  // namespace vornhold::lib
