// Child processes over posix_spawn: an explicit program path (never a shell or a PATH search), an
// explicit environment, and explicit standard streams. The child receives no other descriptor of
// the launcher, whatever its close-on-exec flags, and starts with default signal handling.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::support {

// An environment as "NAME=value" entries in their order. Values are bytes, not necessarily UTF-8.
class Environment {
 public:
  // The launcher's own environment as it is now.
  static Environment current();

  // The value of the first entry of that name, or none.
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  // Replaces every entry of that name by one with the value (appended when there was none).
  void set(std::string_view name, std::string_view value);
  // Drops every entry of that name.
  void remove(std::string_view name);

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// Where one standard stream of a child goes.
struct Stdio {
  enum class Kind { inherit, null_device, descriptor };
  Kind kind = Kind::inherit;
  int fd = -1;  // for `descriptor`: borrowed, it must stay open until the spawn returns

  static Stdio inherit() { return {}; }
  static Stdio null_device() { return {Kind::null_device, -1}; }
  static Stdio descriptor(int fd) { return {Kind::descriptor, fd}; }
};

// How a child ended, from its wait status.
struct ExitStatus {
  int raw = 0;

  bool success() const;
  // "exit status: 3", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
  std::string text() const;

  static ExitStatus exited(int code);
  static ExitStatus signalled(int signal, bool core_dumped = false);
};

// A started child. The owner polls it with try_wait or waits for it; dropping a child that has not
// been reaped leaves it running and reaps it in the background once it ends, so no child of the
// launcher is ever left as a zombie.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child();
  Child(Child&& other) noexcept : pid_(other.pid_), reaped_(other.reaped_), status_(other.status_) {
    other.pid_ = -1;
  }
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Whether the child has ended, without blocking: its status when it has (the child is then
  // reaped), none while it runs; the system's error text when it cannot be asked.
  Result<std::optional<ExitStatus>> try_wait();
  // Blocks until the child ends and reaps it.
  Result<ExitStatus> wait();
  // Sends SIGKILL unless the child is already reaped.
  Result<void> kill();
  // Sends SIGKILL to the child's whole process group (a child started as a group leader) unless
  // the child is already reaped: whatever it started itself ends with it.
  Result<void> kill_group();

 private:
  pid_t pid_;
  bool reaped_ = false;
  std::optional<ExitStatus> status_;
};

// A process to start: the program, its arguments after the program itself, its whole
// environment and its standard streams. It starts in the launcher's working directory.
struct Command {
  std::string program;
  std::vector<std::string> args;
  Environment env = Environment::current();
  Stdio stdin_stream = Stdio::inherit();
  Stdio stdout_stream = Stdio::inherit();
  Stdio stderr_stream = Stdio::inherit();
  // Starts the child as the leader of a new process group, so that everything it starts can be
  // ended with it (Child::kill_group).
  bool own_process_group = false;

  Command& arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
  }
};

// Starts the command; the error is the system's error text (the program missing or not
// executable included).
Result<Child> spawn(const Command& command);

// A second descriptor on the same open file (sharing its offset), close-on-exec.
Result<UniqueFd> duplicate_fd(int fd);

}  // namespace vornhold::support
