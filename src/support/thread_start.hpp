// Every thread the launcher starts is started here. Starting a thread can fail in two ways: the
// system has no thread to give (std::system_error) or its state cannot be allocated
// (std::bad_alloc). Either can strike any start, and each caller must come out of it with nothing
// left running or joinable; routing every start through one place lets tests make a start fail
// on purpose, so that each caller's way out is exercised.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

namespace vornhold::support {

namespace thread_start_detail {
// Set only while a refusal is pending, so that a normal start reads one flag and nothing more.
extern std::atomic<bool> refusals_armed;
// Throws the pending refusal, if this start is one of the refused.
void refuse_if_due();
// The error number of the pending refusal (0 when this start goes ahead).
int refusal_error_if_due();
}  // namespace thread_start_detail

// A std::thread running `body`. Throws what starting a std::thread throws; nothing has been
// started then.
template <class Body>
std::thread start_thread(Body&& body) {
  if (thread_start_detail::refusals_armed.load(std::memory_order_relaxed)) [[unlikely]]
    thread_start_detail::refuse_if_due();
  return std::thread(std::forward<Body>(body));
}

// pthread_create, for a thread that needs attributes of its own: 0, or the error number with
// nothing started.
int start_pthread(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                  void* argument);

// How a refused start fails: as std::thread fails for want of memory, or for want of a thread.
enum class ThreadStartFault { no_memory, no_thread };

// For tests: while this lives, the `count` starts after the next `after` ones fail with `fault`
// (a pthread start with EAGAIN); every other start goes ahead.
class RefusedThreadStarts {
 public:
  RefusedThreadStarts(std::size_t count, ThreadStartFault fault, std::size_t after = 0);
  ~RefusedThreadStarts();
  RefusedThreadStarts(const RefusedThreadStarts&) = delete;
  RefusedThreadStarts& operator=(const RefusedThreadStarts&) = delete;

  // Refused starts still to come.
  std::size_t pending() const;
};

}  // namespace vornhold::support
