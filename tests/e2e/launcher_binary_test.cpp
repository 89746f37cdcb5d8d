// The launcher executable itself, started as a player would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

// The process environment, which the program must declare itself; it is copied, less the removed
// names, into the child's environment.
extern char** environ;

namespace vornhold::testing {
namespace {

// status also stays -1 when the pipe or spawn fails or the child ends by a signal.
struct Exit {
  int status = -1;  // -1: killed after the time limit
  std::string standard_error;
};

// Runs the launcher with the environment less `removed`, its standard error captured.
Exit run_launcher(const std::vector<std::string>& removed, std::chrono::seconds limit) {
  std::vector<std::string> keep;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool drop = false;
    // Matches on "NAME=", so removing DISPLAY drops "DISPLAY=:99" but keeps "DISPLAYS=1".
    for (const auto& name : removed) drop = drop || entry.starts_with(name + "=");
    if (!drop) keep.push_back(entry);
  }
  std::vector<char*> env;
  // env points into the strings of keep, which must stay alive and unchanged until posix_spawn has
  // copied them.
  for (auto& entry : keep) env.push_back(entry.data());
  env.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  char* argv[] = {const_cast<char*>(VORNHOLD_LAUNCHER), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, VORNHOLD_LAUNCHER, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's copy of the write end lets read see end of file once the child's copies
  // are closed; otherwise the reader would block forever.
  close(pipe_fds[1]);
  Exit exit;
  if (spawned != 0) {
    close(pipe_fds[0]);
    return exit;
  }
  // Draining the pipe while waiting keeps a child that writes much to standard error from blocking
  // on a full pipe.
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      exit.standard_error.append(buffer, static_cast<size_t>(n));
  });
  auto end = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  // Polls every 20 ms without blocking so the time limit can be kept; on timeout the child is
  // killed and reaped before wait_status is marked -1.
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      wait_status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  close(pipe_fds[0]);
  if (wait_status != -1 && WIFEXITED(wait_status)) exit.status = WEXITSTATUS(wait_status);
  return exit;
}

// Points VORNHOLD_DATA_DIR at a fresh temporary directory for the run, then starts the launcher
// with both display variables removed.
TEST(LauncherBinary, WithoutADisplayEndsWithStatus101AndSaysWhy) {
  TempDir data;
  EnvVar data_dir("VORNHOLD_DATA_DIR", (data.path() / "Vornhold").string());
  Exit exit = run_launcher({"DISPLAY", "WAYLAND_DISPLAY"}, std::chrono::seconds(120));
  EXPECT_EQ(exit.status, 101);
  EXPECT_NE(exit.standard_error.find(
                "error while running Vornhold launcher: failed to initialize GTK: cannot open "
                "display"),
            std::string::npos)
      << exit.standard_error;
}

}  // namespace
}  // namespace vornhold::testing
