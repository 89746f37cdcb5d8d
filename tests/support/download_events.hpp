// An application handle for download tests: it keeps every event it is sent, in order.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"

namespace vornhold::testing {

struct SentEvent {
  std::string name;
  std::string payload;
  bool operator==(const SentEvent&) const = default;
};

class EventRecorder : public lib::AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
};

}  // namespace vornhold::testing
