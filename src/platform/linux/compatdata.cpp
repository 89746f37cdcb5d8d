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

// The mark is the launcher's own name: whatever stands there (a file, a link, a folder tree) goes
// first, or a folder planted at it would fail every warm-up from then on.
Result<void> mark_warmup_pending(const std::filesystem::path& compatdata) {
  support::remove_tree(compatdata / warmup_pending_name);
  auto mark = support::create_new_file(compatdata / warmup_pending_name);
  if (!mark) return fail(mark.error());
  return {};
}

void clear_warmup_pending(const std::filesystem::path& compatdata) {
  support::remove_tree(compatdata / warmup_pending_name);
}

bool prefix_ready() {
  auto dir = compatdata_dir();
  if (!dir) return false;
  // Anything at the mark's name counts: only a finished warm-up removes it.
  if (support::link_status(*dir / warmup_pending_name)) return false;
  if (auto pfx = support::file_status(*dir / "pfx"); pfx && pfx->is_directory()) return true;
  auto version = support::file_status(*dir / "version");
  return version && version->is_regular();
}

}  // namespace vornhold::platform
