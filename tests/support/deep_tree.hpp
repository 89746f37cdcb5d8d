// Trees deeper than a path may be long or a process may hold descriptors, made one level at a
// time relative to the level above, and a scoped limit on the number of open descriptors.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <functional>

namespace vornhold::testing {

// Makes `top` and `depth` folders named "d" below it, one in the other. `at_level` (if any) runs
// for every folder, the top one as level 0, with a descriptor of that folder, to add entries.
void make_deep_tree(const std::filesystem::path& top, std::size_t depth,
                    const std::function<void(int dir, std::size_t level)>& at_level = {});

// Lowers the soft limit of open descriptors for one scope and puts the earlier one back.
class ScopedFileLimit {
 public:
  explicit ScopedFileLimit(rlim_t limit);
  ~ScopedFileLimit();
  ScopedFileLimit(const ScopedFileLimit&) = delete;
  ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace vornhold::testing
