// Runs a piece of a test in a forked child process, so that a fault that ends the whole process
// (std::terminate, a crash) shows up as a failed comparison instead of taking the test program
// down with it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <string>

namespace vornhold::testing {

// What `work` returned in the child; else "threw: {what}" for an exception that escaped it, or
// how the child ended ("killed by signal 6", "exited with 1").
inline std::string in_child(const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string said;
    try {
      said = work();
    } catch (const std::exception& e) {
      said = std::string("threw: ") + e.what();
    } catch (...) {
      said = "threw something";
    }
    const char* at = said.data();
    std::size_t left = said.size();
    while (left > 0) {
      const ssize_t written = ::write(pipe_fds[1], at, left);
      if (written <= 0) ::_exit(3);
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string heard;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      heard.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return "lost the child";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "exited with " + std::to_string(WEXITSTATUS(status));
  return heard;
}

}  // namespace vornhold::testing
