#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_state.hpp"
#include "support/command_calls.hpp"
#include "support/data_dir_fixture.hpp"

namespace vornhold::app {
namespace {

using testing::write_file;

// A shell that records what start-up asks of it, and can fail each step that may fail.
class FakeShell : public lib::ShellBuilder {
 public:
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
  std::shared_ptr<lib::AppHandle> handle() override { return nullptr; }
  Result<std::unique_ptr<lib::Context>> generate_context() override {
    steps.push_back("generate_context");
    context_thread = std::this_thread::get_id();
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &context_stack);
    pthread_attr_destroy(&attributes);
    if (fault_ == Fault::context_error) return fail("page files missing");
    if (fault_ == Fault::context_throws) throw std::runtime_error("configuration unreadable");
    auto context = std::make_unique<lib::Context>();
    generated = context.get();
    return context;
  }
  Result<void> build(std::unique_ptr<lib::Context> context) override {
    steps.push_back("build");
    built_with = context.get();
    if (fault_ == Fault::build_error) return fail("cannot open display");
    return {};
  }
  void run() override { steps.push_back("run"); }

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
    pthread_attr_setstacksize(&small, 1 << 20);
    pthread_setattr_default_np(&small);
    pthread_attr_destroy(&small);
  }
  ~SmallDefaultStack() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

class StartupTest : public testing::DataDirTest {};

TEST_F(StartupTest, RunsTheStepsInOrder) {
  write_file(client() / "version.txt", "1.2.3\n");
  FakeShell shell;
  int status;
  {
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

TEST_F(StartupTest, UncreatableDataDirectoryDoesNotStopStartUp) {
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

}  // namespace
}  // namespace vornhold::app
