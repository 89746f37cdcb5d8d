/*
 * Drives startup() and run() against a fake shell that records its calls, to check the order of
 * the shell steps, the thread and stack the context is generated on, and the exit status 0 or 101
 * for each failure. It also checks that closing the window ends a running prefix warm-up.
 * FakeShell appends each call's name to steps and keeps what it was handed, so a test reads that
 * list and those pointers after startup returns. SmallDefaultStack and RefusedThreadStarts change
 * how threads start around a call, and ended and eventually poll /proc and the clock for the
 * warm-up case.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_state.hpp"
#include "platform/linux/compatdata.hpp"
#include "platform/linux/proton_watch.hpp"
#include "support/command_calls.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/fake_proton.hpp"
#include "support/thread_start.hpp"

namespace vornhold::app {
namespace {

using testing::write_file;

// A shell that records what start-up asks of it, and can fail each step that may fail.
class FakeShell : public lib::ShellBuilder {
 public:
  // Which step fails: context_error makes generate_context return a failure, context_throws makes
  // it throw, build_error makes build fail, and none lets every step succeed.
  enum class Fault { none, context_error, context_throws, build_error };
  explicit FakeShell(Fault fault = Fault::none) : fault_(fault) {}

  void manage(lib::AppState& state) override {
    steps.push_back("manage");
    managed = &state;
  }
  void set_command_handler(lib::CommandHandler handler) override {
    steps.push_back("set_command_handler");
    this->handler = std::move(handler);
  }
  // Always null, so these tests run start-up with no app handle.
  std::shared_ptr<lib::AppHandle> handle() override { return nullptr; }
  Result<std::unique_ptr<lib::Context>> generate_context() override {
    steps.push_back("generate_context");
    context_thread = std::this_thread::get_id();
    // Reads the stack size of the thread running this call from its own attributes, so a test can
    // check that the context thread was given 8 MiB.
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &context_stack);
    pthread_attr_destroy(&attributes);
    // Both context faults come after the thread and stack are recorded, so a failing case still
    // shows where generation ran.
    if (fault_ == Fault::context_error) return fail("page files missing");
    if (fault_ == Fault::context_throws) throw std::runtime_error("configuration unreadable");
    auto context = std::make_unique<lib::Context>();
    // Keeps the raw address before ownership moves to the caller, so a test can check that build
    // received this same context.
    generated = context.get();
    return context;
  }
  Result<void> build(std::unique_ptr<lib::Context> context) override {
    steps.push_back("build");
    built_with = context.get();
    if (fault_ == Fault::build_error) return fail("cannot open display");
    return {};
  }
  void run() override {
    steps.push_back("run");
    // The test's hook, if any, stands for the time the window is open; run returns once the hook
    // does.
    if (while_open) while_open();
  }

  std::function<void()> while_open;  // what happens while the window is open
  std::vector<std::string> steps;
  lib::AppState* managed = nullptr;
  lib::CommandHandler handler;
  std::thread::id context_thread;
  std::size_t context_stack = 0;
  const lib::Context* generated = nullptr;
  const lib::Context* built_with = nullptr;

 private:
  Fault fault_;
};

// Makes the default thread stack small, so that only an explicit request gives 8 MiB.
class SmallDefaultStack {
 public:
  SmallDefaultStack() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t small;
    pthread_attr_init(&small);
    // 1 << 20 is 1 MiB, well below the 8 MiB the context thread is expected to get.
    pthread_attr_setstacksize(&small, 1 << 20);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
  ~SmallDefaultStack() {
    // Restores the process default, so later tests start threads with the stack size they had
    // before.
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

class StartupTest : public testing::DataDirTest {};

TEST_F(StartupTest, RunsTheStepsInOrder) {
  // Start-up should read this version into the shared status; the test checks it both directly and
  // through the get_status command.
  write_file(client() / "version.txt", "1.2.3\n");
  FakeShell shell;
  int status;
  {
    // Only inside this scope is the default stack 1 MiB, so an 8 MiB context stack shows that
    // startup asked for that size itself.
    SmallDefaultStack small;
    status = startup(shell);
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shell.steps, (std::vector<std::string>{"manage", "set_command_handler",
                                                   "generate_context", "build", "run"}));
  EXPECT_NE(shell.context_thread, std::this_thread::get_id());
  EXPECT_EQ(shell.context_stack, 8u * 1024 * 1024);
  ASSERT_NE(shell.generated, nullptr);
  EXPECT_EQ(shell.built_with, shell.generated);

  ASSERT_NE(shell.managed, nullptr);
  EXPECT_EQ(shell.managed->status.lock()->installed_client_version, "1.2.3");
  // Calls the handler given to set_command_handler; handled says the command was taken, and wait
  // gives its text reply.
  auto reply = testing::call(shell.handler, "get_status");
  ASSERT_TRUE(reply.handled);
  auto text = reply.wait();
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find(R"("installed_client_version":"1.2.3")"), std::string::npos) << *text;
}

TEST_F(StartupTest, FailuresToMakeTheContextOrTheWindowEndWith101) {
  struct Case {
    FakeShell::Fault fault;
    const char* last_step;
    const char* report;
  } cases[] = {
      {FakeShell::Fault::context_error, "generate_context", "page files missing"},
      {FakeShell::Fault::context_throws, "generate_context", "configuration unreadable"},
      {FakeShell::Fault::build_error, "build",
       "error while running Vornhold launcher: cannot open display"},
  };
  // Each case names the step where start-up stops and the text expected on stderr; of the three,
  // only the build failure is prefixed with the launcher's own words.
  for (const auto& c : cases) {
    FakeShell shell(c.fault);
    ::testing::internal::CaptureStderr();
    int status = startup(shell);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 101) << c.report;
    EXPECT_EQ(shell.steps.back(), c.last_step) << c.report;
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
  }
}

TEST_F(StartupTest, AContextThreadThatCannotStartEndsWith101) {
  FakeShell shell;
  ::testing::internal::CaptureStderr();
  int status;
  {
    // Refuses the next single thread start, which is the context thread's, so the report must
    // carry the system message with code 11 and the steps must stop after set_command_handler.
    support::RefusedThreadStarts refused(1, support::ThreadStartFault::no_thread);
    status = startup(shell);
  }
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 101);
  EXPECT_EQ(shell.steps.back(), "set_command_handler");
  EXPECT_EQ(report,
            "failed to start the context thread: Resource temporarily unavailable (os error 11)\n");
}

TEST_F(StartupTest, UncreatableDataDirectoryDoesNotStopStartUp) {
  // A regular file stands where a directory on the data path would go, so the data directory
  // cannot be created; start-up must still reach run, only with no installed client version.
  write_file(root() / "file", "x");
  testing::EnvVar unusable("VORNHOLD_DATA_DIR", (root() / "file/data").string());
  FakeShell shell;
  EXPECT_EQ(startup(shell), 0);
  EXPECT_EQ(shell.steps.back(), "run");
  EXPECT_EQ(shell.managed->status.lock()->installed_client_version, std::nullopt);
}

TEST_F(StartupTest, RunEndsTheProcessWithStartupsStatus) {
  struct Case {
    FakeShell::Fault fault;
    int status;
  } cases[] = {{FakeShell::Fault::none, 0}, {FakeShell::Fault::build_error, 101}};
  for (const auto& c : cases) {
    // Each case runs in a forked child because run ends the process; the parent reads the child's
    // exit code.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FakeShell shell(c.fault);
      run(shell);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

// Whether the process has ended: gone, or a zombie that its new parent has yet to reap.
bool ended(pid_t pid) {
  // For a process that is gone the file reads empty; otherwise its state letter follows the
  // command name in parentheses, as in "1234 (x) Z ..." for a zombie.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Searched from the end, because the command name may itself hold ')'.
  const auto close = text.rfind(')');
  // No ')' means nothing was read, so the process is taken as gone.
  return close == std::string::npos || text.compare(close, 4, ") Z ") == 0;
}

template <class F>
bool eventually(F condition) {
  // Polls every 20 ms for up to 60 s, and returns false only once the deadline passes with the
  // condition still false.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The window closes while Proton is setting the prefix up, its `pfx` made already. What the
// warm-up started must not go on working on the prefix, and the next start must not take the
// half-made prefix for a ready one.
TEST_F(StartupTest, ClosingTheWindowEndsARunningWarmUpAndItsPrefixIsNotReady) {
  namespace fs = std::filesystem;
  const fs::path proton_dir = runtime() / "proton-9";
  testing::write_fake_proton(proton_dir);
  const fs::path started = root() / "started";
  const std::string child_file = started.string() + ".child";
  // The fake Proton hangs while setting up the prefix and writes its own process id to started and
  // its child's id to started.child.
  testing::EnvVar hang(testing::fake_proton_hang, "prefix");
  testing::EnvVar report(testing::fake_proton_started, started.string());

  std::future<Result<void>> warmup;
  FakeShell shell;
  shell.while_open = [&] {
    // The warm-up runs on a thread of its own, and the hook waits for Proton's child to exist
    // before letting run return, so the window closes mid-setup.
    warmup = std::async(std::launch::async, [&] {
      return platform::warm_up_prefix(
          proton_dir, {.limit = std::chrono::minutes(2), .poll = std::chrono::milliseconds(20)});
    });
    ASSERT_TRUE(eventually([&] { return fs::exists(child_file); })) << "Proton never started";
  };
  ASSERT_EQ(startup(shell), 0);
  ASSERT_TRUE(warmup.valid());

  // By the time start-up returns, Proton itself is killed and reaped.
  const pid_t proton = std::stoi(testing::read_file(started));
  // Signal 0 only checks that the process exists; ESRCH shows Proton is gone and reaped, not left
  // as a zombie.
  EXPECT_EQ(::kill(proton, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  const pid_t started_by_proton = std::stoi(testing::read_file(child_file));
  // Proton's child is not this process's to reap, so it is polled until it is gone or a zombie.
  EXPECT_TRUE(eventually([&] { return ended(started_by_proton); }))
      << "what Proton started outlived the window";
  EXPECT_EQ(warmup.get(),
            Result<void>(fail("proton prefix warmup exited with signal: 9 (SIGKILL)")));

  // The half-made pfx directory remains on disk, yet prefix_ready must not report it ready.
  EXPECT_TRUE(fs::is_directory(data() / "compatdata" / "pfx"));
  EXPECT_FALSE(platform::prefix_ready());
  // And nothing starts on the prefix any more.
  EXPECT_EQ(platform::warm_up_prefix(proton_dir),
            Result<void>(fail("proton prefix warmup spawn: the launcher is closing")));
}

}  // namespace
}  // namespace vornhold::app
