// The file names of the three downloaded payloads, partial and final, in the downloads directory.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::download {

struct DownloadNames {
  std::filesystem::path partial;  // written by the download
  std::filesystem::path final;    // what the caller renames the verified partial file to
};

// Refuses a version that could leave the one file name, holding "/" or a NUL byte: "version {}
// cannot be used in a download file name". Callers check it before they touch the downloads
// directory, so that this is the first thing such a manifest is told.
Result<void> check_download_version(std::string_view version);

// Each joins the names for `version` (as the manifest writes it) to `dir`. A version that could
// leave the one file name, holding "/" or a NUL byte, is refused before any name is formed.

// "client-linux-x86_64-{version}.zip" and its ".partial".
Result<DownloadNames> client_download_names(const std::filesystem::path& dir,
                                            std::string_view version);
// "runtime-linux-x86_64-{version}.tar.gz" and its ".partial".
Result<DownloadNames> runtime_download_names(const std::filesystem::path& dir,
                                             std::string_view version);
// "launcher-linux-x86_64-{version}-setup.AppImage" and its ".partial".
Result<DownloadNames> launcher_download_names(const std::filesystem::path& dir,
                                              std::string_view version);

}  // namespace vornhold::download
