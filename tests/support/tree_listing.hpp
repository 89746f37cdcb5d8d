// A readable picture of a directory tree, for comparing what an extraction left behind.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.hpp"

namespace vornhold::testing {

// "dir/" for a directory, "file=content" for a regular file, "link@target" for a symbolic link.
inline std::set<std::string> tree_below(const std::filesystem::path& root) {
  std::set<std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = item.path().lexically_relative(root).string();
    if (item.is_symlink())
      tree.insert(relative + "@" + std::filesystem::read_symlink(item.path()).string());
    else if (item.is_directory())
      tree.insert(relative + "/");
    else
      tree.insert(relative + "=" + read_file(item.path()));
  }
  return tree;
}

}  // namespace vornhold::testing
