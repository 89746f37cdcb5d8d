// A readable picture of a directory tree, for comparing what an extraction left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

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

// The same picture with long contents shortened to their size and a hash, so that a difference
// between two large trees reads at a glance.
inline std::set<std::string> tree_summary(const std::set<std::string>& tree) {
  std::set<std::string> shown;
  for (const std::string& item : tree) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || item.size() - equals <= 64) {
      shown.insert(item);
      continue;
    }
    const std::string_view content = std::string_view(item).substr(equals + 1);
    shown.insert(item.substr(0, equals + 1) + std::to_string(content.size()) + " bytes, hash " +
                 std::to_string(std::hash<std::string_view>{}(content)));
  }
  return shown;
}

}  // namespace vornhold::testing
