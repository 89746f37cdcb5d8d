/*
 * Runs one command as a forked child, with standard input and output on the null device and
 * standard error inherited. It waits with wait4 so the kernel's resource usage for that child
 * comes back with its status.
 */
#include "measure.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace vornhold::bench {

Measurement measure(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  // The child exits with 126 if the null device cannot be set up and 127 if exec fails; the parent
  // turns 127 into an exception.
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // The wait is retried when a signal interrupts it.
  while (::wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

  Measurement result;
  result.seconds = took.count();
  result.peak_rss_kib = usage.ru_maxrss;
  // For example, a child killed by signal 9 is reported as 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (result.exit_status == 127) throw std::runtime_error("cannot start " + argv[0]);
  return result;
}

}  // namespace vornhold::bench
