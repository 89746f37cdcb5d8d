// The data directory and its two fixed sub-directories. Nothing is cached: every call resolves
// the location again and creates what is missing, so a directory removed meanwhile comes back.
#pragma once

#include <filesystem>
#include <optional>

#include "support/result.hpp"

namespace vornhold::lib {

// Where the data directory is, without creating anything; none when no rule yields a place.
std::optional<std::filesystem::path> data_dir_location();

// The data directory, created with its missing parents.
Result<std::filesystem::path> app_data_dir();
// "client" in the data directory, created.
Result<std::filesystem::path> client_dir();
// The name of the runtime directory in the data directory.
inline constexpr const char* runtime_dir_name = "runtime";
// "runtime" in the data directory, created.
Result<std::filesystem::path> runtime_base_dir();

}  // namespace vornhold::lib
