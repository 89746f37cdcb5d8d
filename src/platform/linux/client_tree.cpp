#include "platform/linux/client_tree.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/disk_steps.hpp"
#include "lib/data_dir.hpp"
#include "lib/installed_tree.hpp"
#include "support/fs.hpp"

namespace vornhold::platform {

namespace {

namespace fs = std::filesystem;

using DirId = std::pair<dev_t, ino_t>;

// The identity of the directory the path leads to (links followed), or none.
std::optional<DirId> directory_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DirId{st.st_dev, st.st_ino};
}

// Whether the entry, as its links lead, is still inside the tree at `real_top` (a canonical
// path). Only a link can lead out: a planted `root -> /` would otherwise make every check walk the
// whole file system.
bool stays_in_tree(const fs::path& entry, const fs::path& real_top) {
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  std::error_code ec;
  const fs::path target = fs::canonical(entry, ec);
  if (ec) return false;
  auto [top_end, target_at] =
      std::mismatch(real_top.begin(), real_top.end(), target.begin(), target.end());
  (void)target_at;
  return top_end == real_top.end();
}

// The text after the last "." of the final component; none for names without one, names whose
// only "." leads them (".profile"), and "..".
std::optional<std::string_view> extension_of(const std::string& name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return std::string_view(name).substr(dot + 1);
}

}  // namespace

bool has_backslash_names(const fs::path& dir) {
  auto top = directory_id(dir);
  if (!top) return false;
  std::error_code ec;
  const fs::path real_top = fs::canonical(dir, ec);
  if (ec) return false;
  // An explicit work list rather than recursion: a hostile tree may nest deeper than the stack.
  std::set<DirId> visited{*top};
  std::vector<fs::path> pending{dir};
  while (!pending.empty()) {
    fs::path current = std::move(pending.back());
    pending.pop_back();
    auto listing = install::list_directory(current);
    if (!listing) continue;
    // A backslash byte never occurs inside a multi-byte UTF-8 sequence, so testing the raw
    // name gives the same answer as testing its lossy text.
    for (const std::string& name : listing->names) {
      if (name.find('\\') != std::string::npos) return true;
    }
    for (const std::string& name : listing->names) {
      fs::path child = current / name;
      if (!stays_in_tree(child, real_top)) continue;
      if (auto id = directory_id(child); id && visited.insert(*id).second)
        pending.push_back(std::move(child));
    }
  }
  return false;
}

bool client_tree_needs_repair() {
  auto client = lib::client_dir();
  if (!client) return false;
  if (has_backslash_names(*client)) return true;
  auto executable = lib::installed_client_executable();
  if (!executable) return false;
  const std::string name = executable->filename().native();
  const auto extension = extension_of(name);
  if (extension != "exe") return false;
  auto assets = support::file_status(*client / "assets");
  return !(assets && assets->is_directory());
}

}  // namespace vornhold::platform
