// The SHA-256 digest of a whole file, read in one pass.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace vornhold::download {

// 64 small hexadecimal digits. Failures: "open for hash: {}", "read for hash: {}".
Result<std::string> sha256_file(const std::filesystem::path& path);
// The same for an open file, read from its first byte whatever its offset ("read for hash: {}").
Result<std::string> sha256_file(int fd);

}  // namespace vornhold::download
