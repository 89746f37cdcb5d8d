// The installed client's version, "version.txt" in the client directory: the version and one
// line feed. The client install rewrites it whole; here it is read and encoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornhold::lib {

// The trimmed content of the file; none when it is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_installed_version();

// The file's exact content for an installed version.
std::string version_file_text(std::string_view version);

}  // namespace vornhold::lib
