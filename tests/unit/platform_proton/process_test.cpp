/*
 * Spawns real /bin/sh children to check the process support layer: where the three standard
 * streams go, that no stray descriptor or inherited variable reaches the child, the error text
 * when exec fails, and how Child kills, waits on and reaps. The last tests drive
 * platform::watch_early_exit against children that end, keep running, or are not children of this
 * process at all. Small helpers wrap a script as a command, look a pid up in /proc and poll a
 * condition against a deadline.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/linux/proton_watch.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names /bin/sh by absolute path because spawn does no PATH search, as the bare "sh" case below
// shows.
Command shell(const std::string& script) {
  Command command;
  command.program = "/bin/sh";
  command.arg("-c").arg(script);
  return command;
}

// Whether the process still exists, zombies included.
bool process_exists(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Polls every 20 ms for up to 60 s; the last check after the deadline still counts a condition
// that turned true during the final sleep.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

TEST(Spawn, StreamsGoWhereTheyAreSent) {
  testing::TempDir tmp;
  UniqueFd out(::open((tmp / "out.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_GE(out.get(), 0);
  // A second descriptor for the same open file, so stderr gets a handle of its own while writing
  // to the same log.
  auto err = duplicate_fd(out.get());
  ASSERT_TRUE(err);
  Command command = shell("read line; echo \"read $?\"; echo to-stderr >&2; echo to-stdout");
  command.stdin_stream = Stdio::null_device();
  command.stdout_stream = Stdio::descriptor(out.get());
  command.stderr_stream = Stdio::descriptor(err->get());
  auto child = spawn(command);
  ASSERT_TRUE(child) << child.error();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  // The null device gives end of input at once; both handles share one offset.
  EXPECT_EQ(testing::read_file(tmp / "out.log"), "read 1\nto-stderr\nto-stdout\n");
}

TEST(Spawn, NoDescriptorOfTheLauncherReachesTheChild) {
  testing::TempDir tmp;
  // Opened without close-on-exec, as a library might.
  UniqueFd stray(::open((tmp / "stray").c_str(), O_WRONLY | O_CREAT, 0644));
  // At 3 or above the descriptor cannot be one of the child's standard streams, which the child is
  // meant to have.
  ASSERT_GE(stray.get(), 3);
  const std::string fd = std::to_string(stray.get());
  // $$ is the shell's own pid, so the script fails only if the stray number is open in the child.
  auto child = spawn(shell("[ ! -e /proc/$$/fd/" + fd + " ]"));
  ASSERT_TRUE(child);
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << "descriptor " << fd << " leaked: " << status->text();
}

TEST(Spawn, EnvironmentIsExactlyTheGivenOne) {
  testing::TempDir tmp;
  Command command = shell("env > \"$OUT\"");
  // Starts from an empty Environment, so any variable of the test process, such as HOME, must be
  // absent in the child.
  command.env = Environment();
  command.env.set("OUT", (tmp / "env").native());
  command.env.set("ONLY", "this");
  auto child = spawn(command);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait());
  std::string env = testing::read_file(tmp / "env");
  EXPECT_NE(env.find("ONLY=this\n"), std::string::npos);
  EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
}

TEST(Spawn, ProgramThatCannotRun) {
  testing::TempDir tmp;
  testing::write_file(tmp / "not-executable", "#!/bin/sh\n");
  ::chmod((tmp / "not-executable").c_str(), 0644);
  struct Case {
    std::string program;
    std::string error;
  };
  for (const Case& c : {Case{(tmp / "missing").native(), "No such file or directory (os error 2)"},
                        Case{(tmp / "not-executable").native(), "Permission denied (os error 13)"},
                        // No search of PATH: a bare name is a path relative to the working dir.
                        Case{"sh", "No such file or directory (os error 2)"}}) {
    Command command;
    command.program = c.program;
    auto child = spawn(command);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error(), c.error);
  }
}

// The Child goes out of scope unwaited; its /proc entry, zombie included, must still vanish.
TEST(Child, DroppedUnreapedChildIsReapedWhenItEnds) {
  pid_t pid = -1;
  {
    auto child = spawn(shell("exit 0"));
    ASSERT_TRUE(child);
    pid = child->pid();
  }
  EXPECT_TRUE(eventually([pid] { return !process_exists(pid); }));
}

TEST(Child, KillThenWait) {
  // exec makes sleep take over the shell's pid, so the kill reaches it directly and the status is
  // the signal, not a shell exit code.
  auto child = spawn(shell("exec sleep 600"));
  ASSERT_TRUE(child);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "signal: 9 (SIGKILL)");
  EXPECT_FALSE(process_exists(child->pid()));
  EXPECT_TRUE(child->kill());  // reaped: nothing is sent to a pid that may be reused
}

TEST(WatchEarlyExit, ChildThatEndsInTheWatch) {
  struct Case {
    std::string script;
    std::string status;
  };
  for (const Case& c :
       {Case{"exit 0", "exit status: 0"}, Case{"sleep 0.2; exit 7", "exit status: 7"},
        Case{"kill -s KILL $$", "signal: 9 (SIGKILL)"}}) {
    auto child = spawn(shell(c.script));
    ASSERT_TRUE(child);
    // The 120 s limit is far past every script, so each case ends by the child's exit and never by
    // the limit.
    auto watched = platform::watch_early_exit(*child, {.limit = 120s, .poll = 10ms});
    ASSERT_FALSE(watched) << c.script;
    EXPECT_EQ(watched.error(),
              "Proton exited before the game window opened (" + c.status + "). See proton.log.");
    EXPECT_FALSE(process_exists(child->pid())) << "not reaped";
  }
}

TEST(WatchEarlyExit, ChildStillRunningPassesAndIsLeftRunning) {
  auto child = spawn(shell("exec sleep 600"));
  ASSERT_TRUE(child);
  // Still running when the 200 ms limit passes, the child counts as a success; it is killed and
  // waited on afterwards so no sleep outlives the test.
  EXPECT_TRUE(platform::watch_early_exit(*child, {.limit = 200ms, .poll = 50ms}));
  auto still = child->try_wait();
  ASSERT_TRUE(still);
  EXPECT_FALSE(*still);
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
}

TEST(WatchEarlyExit, StateThatCannotBeQueried) {
  // Not a child of this process: waitpid refuses it.
  Child stranger(::getppid());
  auto watched = platform::watch_early_exit(stranger, {.limit = 1s, .poll = 10ms});
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error(), "proton wait: No child processes (os error 10)");
}

}  // namespace
}  // namespace vornhold::support
