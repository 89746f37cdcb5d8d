// Unpacks the verified Proton runtime archive (a gzip-compressed tar) into the staging directory.
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace vornhold::platform {

// Writes every entry of the archive below `destination`, which must exist, in archive order.
// Unlike the client archive, one entry whose path is absolute or climbs with ".." fails the whole
// extraction. The first failure ends it and is returned; what was written before stays for the
// caller to remove. Blocks until done; the archive is read once, through a small fixed buffer.
Result<void> extract_runtime_tarball(const std::filesystem::path& archive_path,
                                     const std::filesystem::path& destination);

}  // namespace vornhold::platform
