// Proton's compat-data directory, "compatdata" in the data directory, which holds the Windows
// prefix. Proton creates and updates the prefix; the launcher only tells whether it is there.
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace vornhold::platform {

// "compatdata", created with its missing parents. The data directory's failures come back
// unchanged; creating "compatdata" fails with "create compatdata dir: {}".
Result<std::filesystem::path> compatdata_dir();

// Whether Proton has set up the prefix: `pfx` is a directory or `version` a regular file in
// "compatdata" (links followed). Creates "compatdata"; any failure answers false.
bool prefix_ready();

}  // namespace vornhold::platform
