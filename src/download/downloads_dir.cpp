/*
 * Builds the downloads path inside the app data directory and creates it with its parents before
 * returning it.
 */
#include "download/downloads_dir.hpp"

#include "lib/data_dir.hpp"
#include "support/fs.hpp"

namespace vornhold::download {

Result<std::filesystem::path> downloads_dir() {
  auto data = lib::app_data_dir();
  // Data-directory errors pass through unchanged, with no prefix.
  if (!data) return fail(data.error());
  auto dir = *data / "downloads";
  if (auto created = support::create_dir_all(dir); !created)
    return fail("create downloads dir: " + created.error());
  return dir;
}

}  // namespace vornhold::download
