// The application handle that command bodies use to reach the window. The shell implements it;
// tests capture events with a fake.
#pragma once

#include <string>
#include <string_view>

namespace vornhold::lib {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the named event with a JSON payload to every listener of the page. Safe to call from any
  // thread; events sent before the window exists or after it closed are dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace vornhold::lib
