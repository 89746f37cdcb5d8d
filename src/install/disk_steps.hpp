// The file-system steps of an install, each with its error in the launcher's one form (the
// system's description and " (os error N)"), or none where a failure is to be ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace vornhold::install {

// Whether anything is there, following symbolic links; a link that leads nowhere is nothing.
bool path_exists(const std::filesystem::path& path);

Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// The client directory's record files, which only the launcher writes.
inline constexpr const char* kVersionFileName = "version.txt";
inline constexpr const char* kInstallMetaFileName = "install.json";

struct Listing {
  std::vector<std::string> names;  // in the file system's order, without "." and ".."
  std::optional<int> entry_error;  // the error that ended the listing early, if any
};

// The names in a directory; fails only when the directory cannot be opened.
Result<Listing> list_directory(const std::filesystem::path& path);

}  // namespace vornhold::install
