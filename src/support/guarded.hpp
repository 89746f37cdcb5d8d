// A value behind a mutex that remembers when a holder's scope ended by an exception: the value may
// then be half written. The mark is never cleared and the lock stays usable; each holder decides
// what a marked value means to it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace vornhold::support {

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Exclusive access for one scope. Leaving that scope by an exception poisons the value.
  class Lock {
   public:
    explicit Lock(Guarded& owner)
        : owner_(owner), hold_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Lock() {
      if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_.store(true);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Whether an earlier holder left by an exception; the value is still reachable either way.
    bool poisoned() const { return owner_.poisoned_.load(); }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    Guarded& owner_;
    std::lock_guard<std::mutex> hold_;
    int exceptions_;
  };

  Lock lock() { return Lock(*this); }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace vornhold::support
