#include "platform/linux/proton_watch.hpp"

#include <string>
#include <thread>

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
  // Proton starts Wine's own processes; a warm-up that times out must not leave them working on
  // the prefix behind it.
  command->own_process_group = true;
  auto child = support::spawn(*command);
  if (!child) return fail("proton prefix warmup spawn: " + child.error());
  const auto start = Clock::now();
  for (;;) {
    auto ended = child->try_wait();
    if (!ended) return fail("proton prefix warmup wait: " + ended.error());
    if (*ended) {
      if ((*ended)->success()) return {};
      return fail("proton prefix warmup exited with " + (*ended)->text());
    }
    if (Clock::now() - start > times.limit) {
      (void)child->kill_group();
      (void)child->wait();
      return fail("proton prefix warmup timed out (" + seconds_text(times.limit) + " s)");
    }
    std::this_thread::sleep_for(times.poll);
  }
}

}  // namespace vornhold::platform
