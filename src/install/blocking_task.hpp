// Blocking work run on a worker thread of its own while the calling command waits for it.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "support/result.hpp"
#include "support/thread_start.hpp"

namespace vornhold::install {

// Runs `work` (returning a Result) on its own thread and waits for its result. A fault that
// escapes the work, or a thread that cannot be started, must not unwind through the command:
// it becomes the message `join_failure` followed by a description of the fault.
template <class Work>
std::invoke_result_t<Work&> run_blocking(std::string_view join_failure, Work&& work) {
  std::optional<std::invoke_result_t<Work&>> outcome;
  std::exception_ptr fault;
  std::string description;
  try {
    // Joined before anything here can throw again, so no joinable thread is ever left behind.
    support::start_thread([&] {
      try {
        outcome.emplace(work());
      } catch (...) {
        fault = std::current_exception();
      }
    }).join();
    if (fault) std::rethrow_exception(fault);
    return std::move(*outcome);
  } catch (const std::exception& e) {
    description = e.what();
  } catch (...) {
    description = "unknown exception";
  }
  return fail(std::string(join_failure) + description);
}

}  // namespace vornhold::install
