#include "platform/linux/compatdata.hpp"

#include "lib/data_dir.hpp"
#include "support/fs.hpp"

namespace vornhold::platform {

Result<std::filesystem::path> compatdata_dir() {
  auto data = lib::app_data_dir();
  if (!data) return data;
  std::filesystem::path dir = *data / "compatdata";
  if (auto made = support::create_dir_all(dir); !made)
    return fail("create compatdata dir: " + made.error());
  return dir;
}

bool prefix_ready() {
  auto dir = compatdata_dir();
  if (!dir) return false;
  if (auto pfx = support::file_status(*dir / "pfx"); pfx && pfx->is_directory()) return true;
  auto version = support::file_status(*dir / "version");
  return version && version->is_regular();
}

}  // namespace vornhold::platform
