// Unpacks the verified client archive into the staging directory.
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace vornhold::install {

// Writes every entry of the zip archive below the destination directory, which must exist, in
// central-directory order. Entry names become relative paths below the destination; a name that
// would lead out of it, or names nothing, is skipped without a message. The first failure ends
// the extraction and is returned; whatever was written before stays. Blocks until done.
Result<void> extract_zip(const std::filesystem::path& archive_path,
                         const std::filesystem::path& destination);

}  // namespace vornhold::install
