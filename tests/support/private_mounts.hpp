// Mounts made by a test in a mount namespace of its own: they vanish with the test and never reach
// the rest of the machine. They give the file-system failures that root ignores in permission
// bits: a mount point cannot be renamed or removed, a small disk fills up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vornhold::testing {

// Runs `body` in a forked child with private mounts and gives back what it returned, or why the
// child could not run it.
std::string in_private_mounts(const std::function<std::string()>& body);

// Each throws std::runtime_error when the mount cannot be made.
void mount_tmpfs(const std::filesystem::path& directory);
void bind_onto_itself(const std::filesystem::path& path);

// A small tmpfs (64 KiB) over a directory, in a mount namespace of this thread's own, so that it
// never shows outside the test; unmounted again when it goes. why_not() says why it could not be
// made, for a test to skip on.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& directory);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::optional<std::string>& why_not() const { return why_not_; }

 private:
  std::filesystem::path directory_;
  bool mounted_ = false;
  std::optional<std::string> why_not_;
};

}  // namespace vornhold::testing
