// Unpacks the verified client archive into the staging directory.
#pragma once

#include <filesystem>

#include "support/result.hpp"

namespace vornhold::install {

// Writes every entry of the zip archive below the destination directory, which must exist, in
// central-directory order. Entry names become relative paths below the destination; a name that
// would lead out of it, or names nothing, is skipped without a message. The first failure ends
// the extraction and is returned; whatever was written before stays. Blocks until done.
//
// The archive is read through `archive`, an open descriptor that stays the caller's, by
// positioned reads only (its file offset does not matter): the bytes extracted are those of the
// file the caller verified, never of whatever its name leads to now.
Result<void> extract_zip(int archive, const std::filesystem::path& destination);

}  // namespace vornhold::install
