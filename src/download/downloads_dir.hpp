// Where every payload is downloaded to: "downloads" in the data directory.
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace vornhold::download {

// The downloads directory, created with its missing parents. The data directory's own failures
// come back unchanged; creating "downloads" fails with "create downloads dir: {}".
Result<std::filesystem::path> downloads_dir();

}  // namespace vornhold::download
