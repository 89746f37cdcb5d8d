/*
 * Implements the process interface over posix_spawn: Environment copies and edits "NAME=value"
 * entries, ExitStatus reads a wait status, and Child waits for a started process, reaps it or
 * kills it. spawn fills a SpawnSetup in order: the three stream redirections, closing every higher
 * descriptor, then the signal and group attributes. It then builds the argv and envp arrays and
 * starts the program. Any step that fails returns the system's error text, and SpawnSetup frees
 * what was set up. Child records reaping, so that after it neither waitpid nor kill is called on a
 * process id that may now belong to another process.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "support/thread_start.hpp"

// The process environment, read only by Environment::current.
extern char** environ;

namespace vornhold::support {

namespace {

bool has_name(std::string_view entry, std::string_view name) {
  // "PATH=/bin" matches "PATH", but "PATHX=1" and a bare "PATH" without '=' do not; the size test
  // keeps entry[name.size()] in range.
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

// posix_spawn's attribute and file-action objects, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    // Both inits are tried. ready() fails if either failed, and the destructor destroys only those
    // that succeeded.
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ready() const { return attr_ok_ && actions_ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

// Returns 0 or an error number, as the posix_spawn functions do, for the caller to turn into text.
int redirect(posix_spawn_file_actions_t* actions, const Stdio& stream, int target) {
  switch (stream.kind) {
    case Stdio::Kind::inherit:
      return 0;
    case Stdio::Kind::null_device:
      // The file is opened in the child when it starts: read-only for stdin, write-only for stdout
      // and stderr.
      return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case Stdio::Kind::descriptor:
      // The borrowed descriptor is duplicated onto the target in the child only; the launcher's
      // own descriptor is left as it is.
      return ::posix_spawn_file_actions_adddup2(actions, stream.fd, target);
  }
  // Reached only for a Kind value outside the enumerators.
  return EINVAL;
}

// The child starts with no signal blocked and every signal at its default action: a thread of
// the launcher may block or ignore signals (SIGPIPE above all) that Proton relies on.
// With `own_group`, it also leads a new process group of its own.
int set_attributes(posix_spawnattr_t* attr, bool own_group) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (int rc = ::posix_spawnattr_setsigmask(attr, &none); rc != 0) return rc;
  if (int rc = ::posix_spawnattr_setsigdefault(attr, &all); rc != 0) return rc;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    // Process group 0 makes the child's group id equal to its own pid.
    if (int rc = ::posix_spawnattr_setpgroup(attr, 0); rc != 0) return rc;
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  return ::posix_spawnattr_setflags(attr, flags);
}

// The pointers point into the strings, so they hold only while `texts` lives unchanged; the
// trailing null ends the array as argv and envp require.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

Environment Environment::current() {
  Environment env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    env.entries_.emplace_back(*entry);
  return env;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  for (const std::string& entry : entries_) {
    if (has_name(entry, name)) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

// Rebuilds the entries. The first entry of the name is replaced where it stands, later ones are
// dropped, and all others keep their order: ["A=1","B=2","A=3"] set A to 9 gives ["A=9","B=2"].
void Environment::set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  bool placed = false;
  std::vector<std::string> kept;
  kept.reserve(entries_.size() + 1);
  for (std::string& existing : entries_) {
    if (!has_name(existing, name)) {
      kept.push_back(std::move(existing));
    } else if (!placed) {
      kept.push_back(entry);
      placed = true;
    }
  }
  if (!placed) kept.push_back(std::move(entry));
  entries_ = std::move(kept);
}

void Environment::remove(std::string_view name) {
  std::erase_if(entries_, [name](const std::string& entry) { return has_name(entry, name); });
}

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::string ExitStatus::text() const {
  if (WIFEXITED(raw)) return "exit status: " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    const int signal = WTERMSIG(raw);
    std::string out = "signal: " + std::to_string(signal);
    if (const char* abbrev = ::sigabbrev_np(signal); abbrev != nullptr)
      out += std::string(" (SIG") + abbrev + ")";
    if (WCOREDUMP(raw)) out += " (core dumped)";
    return out;
  }
  // Stopped or continued children are not reported by the waits used here.
  return "unrecognized wait status: " + std::to_string(raw);
}

// Uses the layout the W macros read: exited(3) gives raw 0x300, which WEXITSTATUS reads back as 3;
// signalled(9) gives raw 9, with 0x80 added for a core dump.
ExitStatus ExitStatus::exited(int code) { return {(code & 0xff) << 8}; }

ExitStatus ExitStatus::signalled(int signal, bool core_dumped) {
  return {(signal & 0x7f) | (core_dumped ? 0x80 : 0)};
}

Child::~Child() {
  // A moved-from Child holds pid -1 and needs nothing done.
  if (pid_ <= 0 || reaped_) return;
  // Left running on purpose (the game outlives its command): reap it whenever it ends.
  const pid_t pid = pid_;
  try {
    start_thread([pid] {
      int status = 0;
      // The detached thread blocks until the child ends, retrying when a signal interrupts the
      // wait.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until the launcher exits; nothing else to do.
  }
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  // Once reaped, the stored status is returned without another waitpid.
  if (reaped_) return status_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(os_error_text(errno));
  // With WNOHANG, 0 means the child is still running.
  if (rc == 0) return std::optional<ExitStatus>();
  reaped_ = true;
  status_ = ExitStatus{status};
  return status_;
}

Result<ExitStatus> Child::wait() {
  if (reaped_) return *status_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(os_error_text(errno));
  reaped_ = true;
  status_ = ExitStatus{status};
  return *status_;
}

Result<void> Child::kill() {
  // After reaping, the pid may belong to another process, so no signal is sent.
  if (reaped_) return {};
  if (::kill(pid_, SIGKILL) != 0) return fail(os_error_text(errno));
  return {};
}

Result<void> Child::kill_group() {
  if (reaped_) return {};
  // Until the child is reaped its process id, and so its group's, cannot be taken by another.
  if (::kill(-pid_, SIGKILL) != 0) return fail(os_error_text(errno));
  return {};
}

Result<Child> spawn(const Command& command) {
  SpawnSetup setup;
  // The real error of a failed init is not kept; ENOMEM is reported in its place.
  if (!setup.ready()) return fail(os_error_text(ENOMEM));
  posix_spawn_file_actions_t* actions = setup.actions();
  if (int rc = redirect(actions, command.stdin_stream, STDIN_FILENO); rc != 0)
    return fail(os_error_text(rc));
  if (int rc = redirect(actions, command.stdout_stream, STDOUT_FILENO); rc != 0)
    return fail(os_error_text(rc));
  if (int rc = redirect(actions, command.stderr_stream, STDERR_FILENO); rc != 0)
    return fail(os_error_text(rc));
  // Libraries of the launcher may hold descriptors without close-on-exec; none reaches the child.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1); rc != 0)
    return fail(os_error_text(rc));
  if (int rc = set_attributes(setup.attr(), command.own_process_group); rc != 0)
    return fail(os_error_text(rc));

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  // argv[0] is the program path itself.
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(command.env.entries());

  pid_t pid = -1;
  // posix_spawn takes the path as given and searches no PATH; a missing or non-executable program
  // comes back as rc.
  if (int rc = ::posix_spawn(&pid, command.program.c_str(), actions, setup.attr(), argv.data(),
                             envp.data());
      rc != 0)
    return fail(os_error_text(rc));
  return Child(pid);
}

Result<UniqueFd> duplicate_fd(int fd) {
  // Takes the lowest free descriptor, with close-on-exec set in the same call, so no spawn can
  // catch it without the flag.
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) return fail(os_error_text(errno));
  return copy;
}

}  // namespace vornhold::support
