// Blocking work run on a worker thread of its own while the calling command waits for it.
#pragma once

#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/result.hpp"

namespace vornhold::install {

// Runs `work` (returning a Result) on its own thread and waits for its result. A fault that
// escapes the work, or a thread that cannot be started, must not unwind through the command:
// it becomes the message `join_failure` followed by a description of the fault.
template <class Work>
std::invoke_result_t<Work&> run_blocking(std::string_view join_failure, Work&& work) {
  std::string description;
  try {
    auto task = std::async(std::launch::async, std::forward<Work>(work));
    return task.get();
  } catch (const std::exception& fault) {
    description = fault.what();
  } catch (...) {
    description = "unknown exception";
  }
  return fail(std::string(join_failure) + description);
}

}  // namespace vornhold::install
