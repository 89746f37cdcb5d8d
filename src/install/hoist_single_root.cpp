#include <unistd.h>

#include "install/client_install.hpp"
#include "install/disk_steps.hpp"
#include "support/fs.hpp"

namespace vornhold::install {

namespace {

namespace fs = std::filesystem;

// Archives are often packed with their files inside one folder named after the release; the
// executable is looked for inside that folder only when it is not at the top already.
bool is_wrapping_folder(const fs::path& entry, std::string_view executable) {
  auto status = support::file_status(entry);
  return status && status->is_directory() && path_exists(entry / fs::path(executable));
}

}  // namespace

Result<void> hoist_single_root(const fs::path& staging, std::string_view executable) {
  auto top = list_directory(staging);
  if (!top) return fail(top.error());
  if (top->names.size() != 1) return {};
  const fs::path folder = staging / top->names.front();
  if (!is_wrapping_folder(folder, executable)) return {};

  auto children = list_directory(folder);
  if (!children) return fail(children.error());
  for (const auto& name : children->names) {
    const fs::path from = folder / name;
    if (auto moved = rename_path(from, staging / name); !moved)
      return fail("hoist " + support::path_text(from) + ": " + moved.error());
  }
  if (children->entry_error) return fail(support::os_error_text(*children->entry_error));
  // Only an empty folder may go: anything left in it stays where it was.
  (void)::rmdir(folder.c_str());
  return {};
}

}  // namespace vornhold::install
