/*
 * Starts a launcher binary with posix_spawn as the leader of a new process group. Its environment
 * is the parent's with the overrides applied, and its output goes to a file. running() reaps the
 * child with a non-blocking waitpid. gone() combines that with a signal-0 probe of the group to
 * wait until no member is left. end() sends SIGTERM and then SIGKILL to the whole group and sets
 * pid_ to -1, so a second call, such as the destructor's, does nothing.
 */
#include "launcher_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace vornhold::testing {
namespace {

using namespace std::chrono_literals;

// Drops each inherited entry whose name is overridden and then appends the overrides, so each name
// appears once: an inherited TZ=UTC with a TZ override of XST-05:45 yields only TZ=XST-05:45.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto name = entry.substr(0, entry.find('='));
    if (!overrides.contains(name)) entries.push_back(std::move(entry));
  }
  for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace

LauncherProcess::LauncherProcess(const std::filesystem::path& program,
                                 const std::map<std::string, std::string>& overrides,
                                 const std::filesystem::path& output) {
  auto entries = child_environment(overrides);
  std::vector<char*> env;
  // env holds pointers into entries, which must stay alive until posix_spawn returns.
  for (auto& entry : entries) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order, so duplicating the freshly opened stdout onto stderr sends both
  // streams to output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A group of its own, so that ending it also ends the web view's helper processes.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's group id equal to its own pid, which is why -pid_ addresses the
  // whole group.
  posix_spawnattr_setpgroup(&attributes, 0);
  int rc = posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + path);
}

bool LauncherProcess::running() {
  // After a reap the pid may be reused, so reaped_ stops any further waitpid on it.
  if (!reaped_ && waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

bool LauncherProcess::gone(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The launcher itself stays in its group until it is reaped.
    if (!running() && kill(-pid_, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void LauncherProcess::end() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  if (!gone(5s)) {
    kill(-pid_, SIGKILL);
    // The result of this second wait is not checked.
    gone(5s);
  }
  pid_ = -1;
}

}  // namespace vornhold::testing
