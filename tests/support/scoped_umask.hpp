// Sets the process's file-creation mask for one scope and puts the earlier one back.
#pragma once

#include <sys/stat.h>

namespace vornhold::testing {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

}  // namespace vornhold::testing
