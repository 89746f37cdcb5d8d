/*
 * Builds a chain of nested "d" folders by walking down with one open descriptor at a time, so no
 * path grows with depth. ScopedFileLimit saves the soft descriptor limit when it is made and puts
 * it back when it is destroyed.
 */
#include "support/deep_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace vornhold::testing {

void make_deep_tree(const std::filesystem::path& top, std::size_t depth,
                    const std::function<void(int dir, std::size_t level)>& at_level) {
  std::filesystem::create_directories(top);
  int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error("open " + top.string());
  for (std::size_t level = 0;; ++level) {
    if (at_level) at_level(dir, level);
    if (level == depth) break;
    if (::mkdirat(dir, "d", 0755) != 0 && errno != EEXIST)
      throw std::runtime_error("mkdir at level " + std::to_string(level));
    // O_NOFOLLOW refuses to descend through a symbolic link named "d". The upper descriptor is
    // closed before the result is checked, so it is released on the failure path too.
    const int below = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (below < 0) throw std::runtime_error("open at level " + std::to_string(level));
    dir = below;
  }
  ::close(dir);
}

ScopedFileLimit::ScopedFileLimit(rlim_t limit) {
  if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit");
  rlimit lowered = saved_;
  lowered.rlim_cur = limit;
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("setrlimit");
}

ScopedFileLimit::~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

}  // namespace vornhold::testing
