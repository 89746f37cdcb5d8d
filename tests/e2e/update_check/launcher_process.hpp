// A launcher executable run as a child process, the way a player's desktop starts it, with the
// environment a test chooses.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace vornhold::testing {

class LauncherProcess {
 public:
  // Starts `program` with this process's environment changed by `overrides`; its standard input
  // is the null device and its standard output and error go to `output`. Throws when it cannot
  // start.
  LauncherProcess(const std::filesystem::path& program,
                  const std::map<std::string, std::string>& overrides,
                  const std::filesystem::path& output);
  ~LauncherProcess() { end(); }
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // False once the launcher has exited by itself.
  bool running();
  // Ends the launcher and the helper processes it started, and waits until they are gone.
  void end();

 private:
  // Whether the launcher and every process of its group have exited within `limit`.
  bool gone(std::chrono::milliseconds limit);

  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace vornhold::testing
