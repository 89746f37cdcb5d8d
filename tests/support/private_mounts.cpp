#include "support/private_mounts.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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
    return std::string("child failed: ") + fault.what();
  }
}

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string in_private_mounts(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) fail_with_errno("pipe");
  pid_t child = ::fork();
  if (child < 0) fail_with_errno("fork");
  if (child == 0) {
    ::close(pipe_fds[0]);
    write_all(pipe_fds[1], run_child_body(body));
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string reported = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child ended abnormally, status " + std::to_string(status);
  return reported;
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
  if (::mount("vornhold-test", directory.c_str(), "tmpfs", 0, "size=64k") != 0) {
    why_not_ = std::string("no tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
}

}  // namespace vornhold::testing
