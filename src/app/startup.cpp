#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "lib/version_file.hpp"
#include "platform/linux/proton_watch.hpp"
#include "support/fs.hpp"
#include "support/thread_start.hpp"

namespace vornhold::app {

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Command tasks hold references to the state until the process ends, so it is never freed. Kept
// reachable from here so that leak checkers see the intent.
lib::AppState& make_lasting_state() {
  static auto* const kept = new std::vector<lib::AppState*>();
  kept->push_back(new lib::AppState(lib::read_installed_version()));
  return *kept->back();
}

struct ContextJob {
  lib::ShellBuilder& shell;
  Result<std::unique_ptr<lib::Context>> context = fail("the context was not produced");
};

void* produce_context(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->context = job->shell.generate_context();
  } catch (const std::exception& e) {
    job->context = fail(e.what());
  } catch (...) {
    job->context = fail("unknown failure");
  }
  return nullptr;
}

// Producing the context needs more stack than a default thread may have.
Result<std::unique_ptr<lib::Context>> context_on_large_stack(lib::ShellBuilder& shell) {
  ContextJob job{shell};
  pthread_t thread{};
  pthread_attr_t attributes;
  int rc = pthread_attr_init(&attributes);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attributes, kContextStackBytes);
    if (rc == 0) rc = support::start_pthread(&thread, &attributes, produce_context, &job);
    pthread_attr_destroy(&attributes);
  }
  if (rc != 0) return fail("failed to start the context thread: " + support::os_error_text(rc));
  if (rc = pthread_join(thread, nullptr); rc != 0)
    return fail("failed to join the context thread: " + support::os_error_text(rc));
  if (!job.context) return fail("failed to produce the built-in context: " + job.context.error());
  return std::move(job.context);
}

}  // namespace

int startup(lib::ShellBuilder& shell) {
  lib::AppState& state = make_lasting_state();
  shell.manage(state);
  shell.set_command_handler(lib::command_dispatcher(app::command_table(), state, shell.handle()));
  auto context = context_on_large_stack(shell);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  if (auto built = shell.build(std::move(*context)); !built) {
    std::fprintf(stderr, "error while running Vornhold launcher: %s\n", built.error().c_str());
    return 101;
  }
  shell.run();
  // A prefix warm-up left running would go on changing the prefix after the launcher is gone, and
  // the next start would find it half made beside a game it starts.
  platform::end_prefix_warmups();
  return 0;
}

[[noreturn]] void run(lib::ShellBuilder& shell) {
  int status = startup(shell);
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vornhold::app
