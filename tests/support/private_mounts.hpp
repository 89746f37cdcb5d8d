// Mounts made by a test in a child process with a mount namespace of its own: they vanish with
// the child and never reach the rest of the machine. They give the file-system failures that
// root ignores in permission bits: a mount point cannot be renamed or removed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vornhold::testing {

// Runs `body` in a forked child with private mounts and gives back what it returned, or why the
// child could not run it.
std::string in_private_mounts(const std::function<std::string()>& body);

// Each throws std::runtime_error when the mount cannot be made.
void mount_tmpfs(const std::filesystem::path& directory);
void bind_onto_itself(const std::filesystem::path& path);

}  // namespace vornhold::testing
