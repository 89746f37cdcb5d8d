// Unpacks the verified Proton runtime archive (a gzip-compressed tar) into the staging directory.
#pragma once

#include <filesystem>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

// Writes every entry of the archive open at `archive` (read by positioned reads from its first
// byte; the descriptor's offset is neither used nor moved) below `destination`, which must exist,
// in archive order. Unlike the client archive, one entry whose path is absolute or climbs with
// ".." fails the whole extraction. The first failure ends it and is returned, and nothing after
// the failing entry is written; what was written before stays for the caller to remove. Blocks
// until done; the archive is read once, through a small fixed buffer, and decoded on a helper
// thread while the entries are written, which ends before this returns.
Result<void> extract_runtime_tarball(int archive, const std::filesystem::path& destination);

// Opens the archive at `path` for extract_runtime_tarball, for callers that hold no verified
// descriptor of it (the install itself extracts from the descriptor it verified); failure
// "open runtime tarball: {}".
Result<support::UniqueFd> open_runtime_tarball(const std::filesystem::path& path);

}  // namespace vornhold::platform
