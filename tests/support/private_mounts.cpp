/*
 * Gives a test its own mount namespace, with propagation set to private so nothing reaches the
 * host, and then mounts into it. in_private_mounts does this in a child forked by in_child,
 * leaving the test process's namespace untouched, while SmallDisk unshares in the calling thread
 * itself.
 */
#include "support/private_mounts.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/in_child.hpp"

namespace vornhold::testing {

namespace {

[[noreturn]] void fail_with_errno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string run_child_body(const std::function<std::string()>& body) {
  try {
    if (::unshare(CLONE_NEWNS) != 0) fail_with_errno("unshare");
    // Without this the new mounts would propagate back to the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      fail_with_errno("make mounts private");
    return body();
  } catch (const std::exception& fault) {
    // A setup failure comes back as text starting "child failed: " rather than crossing the
    // process boundary as an exception.
    return std::string("child failed: ") + fault.what();
  }
}

}  // namespace

std::string in_private_mounts(const std::function<std::string()>& body) {
  return in_child([&] { return run_child_body(body); });
}

void mount_tmpfs(const std::filesystem::path& directory) {
  if (::mount("none", directory.c_str(), "tmpfs", 0, nullptr) != 0)
    fail_with_errno("mount tmpfs on " + directory.string());
}

void bind_onto_itself(const std::filesystem::path& path) {
  if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
    fail_with_errno("bind " + path.string());
}

SmallDisk::SmallDisk(const std::filesystem::path& directory) : directory_(directory) {
  std::filesystem::create_directories(directory);
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_not_ = std::string("no private mounts: ") + std::strerror(errno);
    return;
  }
  // The size option caps the tmpfs at 64 KiB, so writes into the directory fail once that much is
  // used.
  if (::mount("vornhold-test", directory.c_str(), "tmpfs", 0, "size=64k") != 0) {
    why_not_ = std::string("no tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts lazily, so the mount goes away even while files in it are still open.
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

}  // namespace vornhold::testing
