/*
 * Keeps one process-wide refusal plan under a mutex: RefusedThreadStarts sets and clears it, and
 * each start consults it through take_refusal. The atomic refusals_armed mirrors whether a refusal
 * is still pending, so start_thread and start_pthread take the lock only while it is set. A start
 * first uses up the skip count, then the refusal count. A refused std::thread start throws
 * std::bad_alloc or std::system_error by the fault, while start_pthread returns EAGAIN for either
 * fault.
 */
#include "support/thread_start.hpp"

#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

namespace vornhold::support {

namespace {

// skip is the number of starts still let through before refusing, count the number of refusals
// still to give, and fault how a refused std::thread start fails.
struct Refusals {
  std::mutex mutex;
  std::size_t skip = 0;
  std::size_t count = 0;
  ThreadStartFault fault = ThreadStartFault::no_thread;
};

// A function-local static, so it is built on first use and never depends on the order of static
// initialisation.
Refusals& refusals() {
  static Refusals kept;
  return kept;
}

// Counts this start against the pending refusal: the fault to fail it with, if it is refused.
std::optional<ThreadStartFault> take_refusal() {
  Refusals& r = refusals();
  std::lock_guard lock(r.mutex);
  if (r.skip > 0) {
    --r.skip;
    return std::nullopt;
  }
  if (r.count == 0) return std::nullopt;
  // Worked example: with count 2, fault no_thread and after 1, the first start passes (skip 1 to
  // 0), the next two are refused (count 2 to 1, then 1 to 0 and the flag cleared), and the fourth
  // skips the lock entirely.
  if (--r.count == 0) thread_start_detail::refusals_armed.store(false, std::memory_order_relaxed);
  return r.fault;
}

}  // namespace

namespace thread_start_detail {

std::atomic<bool> refusals_armed = false;

void refuse_if_due() {
  const auto fault = take_refusal();
  if (!fault) return;
  if (*fault == ThreadStartFault::no_memory) throw std::bad_alloc();
  // What std::thread throws when the system refuses a thread.
  throw std::system_error(EAGAIN, std::generic_category());
}

int refusal_error_if_due() { return take_refusal() ? EAGAIN : 0; }

}  // namespace thread_start_detail

int start_pthread(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                  void* argument) {
  if (thread_start_detail::refusals_armed.load(std::memory_order_relaxed)) [[unlikely]]
    if (const int refused = thread_start_detail::refusal_error_if_due(); refused != 0)
      return refused;
  return ::pthread_create(thread, attributes, body, argument);
}

// Replaces any plan already set rather than adding to it.
RefusedThreadStarts::RefusedThreadStarts(std::size_t count, ThreadStartFault fault,
                                         std::size_t after) {
  Refusals& r = refusals();
  std::lock_guard lock(r.mutex);
  r.skip = after;
  r.count = count;
  r.fault = fault;
  thread_start_detail::refusals_armed.store(count > 0, std::memory_order_relaxed);
}

// Drops any refusals still pending, so a test that ends early leaves later starts unaffected.
RefusedThreadStarts::~RefusedThreadStarts() {
  Refusals& r = refusals();
  std::lock_guard lock(r.mutex);
  r.skip = 0;
  r.count = 0;
  thread_start_detail::refusals_armed.store(false, std::memory_order_relaxed);
}

std::size_t RefusedThreadStarts::pending() const {
  Refusals& r = refusals();
  std::lock_guard lock(r.mutex);
  return r.count;
}

}  // namespace vornhold::support
