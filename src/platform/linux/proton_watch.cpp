#include "platform/linux/proton_watch.hpp"

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/compatdata.hpp"
#include "platform/linux/proton_env.hpp"
#include "platform/linux/proton_log.hpp"

namespace vornhold::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds limit) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(limit);
  if (whole == limit) return std::to_string(whole.count());
  return std::to_string(std::chrono::duration<double>(limit).count());
}

// The warm-ups whose Proton runs now, so that the launcher can end them when its window closes.
// Every look at such a child (the poll, the kill, the wait) happens under the lock, so a group is
// signalled only while its leader is unreaped: no other process can have taken its id.
struct RunningWarmups {
  std::mutex lock;
  std::set<support::Child*> children;
  bool closing = false;
};

// Never destroyed: a command thread may still be polling its warm-up while the process exits.
RunningWarmups& running_warmups() {
  static auto* const running = new RunningWarmups();
  return *running;
}

// Puts a warm-up's child into the registry (made while the caller holds the lock) and takes it out
// again before the child itself goes.
class Registration {
 public:
  Registration(RunningWarmups& running, support::Child& child) : running_(running), child_(child) {
    running_.children.insert(&child_);
  }
  ~Registration() {
    std::lock_guard held(running_.lock);
    running_.children.erase(&child_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  RunningWarmups& running_;
  support::Child& child_;
};

}  // namespace

Result<void> watch_early_exit(support::Child& child, const WatchTimes& times) {
  const auto start = Clock::now();
  for (;;) {
    auto ended = child.try_wait();
    if (!ended) return fail("proton wait: " + ended.error());
    if (*ended)
      return fail("Proton exited before the game window opened (" + (*ended)->text() +
                  "). See proton.log.");
    if (Clock::now() - start >= times.limit) return {};
    std::this_thread::sleep_for(times.poll);
  }
}

Result<void> warm_up_prefix(const std::filesystem::path& runtime_dir, const WarmupTimes& times) {
  auto command = proton_command(runtime_dir / "proton");
  if (!command) return fail(command.error());
  command->arg("run").arg("cmd").arg("/c").arg("exit");
  auto log = create_log_file(warmup_log_name);
  if (!log) return fail(log.error());
  auto log_copy = support::duplicate_fd(log->get());
  if (!log_copy) return fail("clone proton-warmup.log: " + log_copy.error());
  command->stdin_stream = support::Stdio::null_device();
  command->stdout_stream = support::Stdio::descriptor(log->get());
  command->stderr_stream = support::Stdio::descriptor(log_copy->get());
  // Proton starts Wine's own processes; a warm-up that is cut short must not leave them working
  // on the prefix behind it.
  command->own_process_group = true;
  auto compatdata = compatdata_dir();
  if (!compatdata) return fail(compatdata.error());
  if (auto marked = mark_warmup_pending(*compatdata); !marked)
    return fail("mark proton prefix warmup: " + marked.error());

  RunningWarmups& running = running_warmups();
  std::unique_lock held(running.lock);
  if (running.closing) {
    clear_warmup_pending(*compatdata);
    return fail("proton prefix warmup spawn: the launcher is closing");
  }
  auto child = support::spawn(*command);
  if (!child) {
    // Nothing ran, so the prefix is as it was.
    clear_warmup_pending(*compatdata);
    return fail("proton prefix warmup spawn: " + child.error());
  }
  Registration registered(running, *child);
  held.unlock();

  const auto start = Clock::now();
  for (;;) {
    auto ended = [&] {
      std::lock_guard polling(running.lock);
      return child->try_wait();
    }();
    if (!ended) return fail("proton prefix warmup wait: " + ended.error());
    if (*ended) {
      if (!(*ended)->success()) return fail("proton prefix warmup exited with " + (*ended)->text());
      clear_warmup_pending(*compatdata);
      return {};
    }
    if (Clock::now() - start > times.limit) {
      {
        std::lock_guard ending(running.lock);
        (void)child->kill_group();
        (void)child->wait();
      }
      return fail("proton prefix warmup timed out (" + seconds_text(times.limit) + " s)");
    }
    std::this_thread::sleep_for(times.poll);
  }
}

void end_prefix_warmups() {
  RunningWarmups& running = running_warmups();
  std::lock_guard held(running.lock);
  running.closing = true;
  for (support::Child* child : running.children) {
    (void)child->kill_group();
    (void)child->wait();
  }
}

}  // namespace vornhold::platform
