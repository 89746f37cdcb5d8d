// Page calls made the way the shell makes them: a name, an argument object as JSON text, and a
// responder whose reply the test can wait for.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "lib/shell.hpp"

namespace vornhold::testing {

struct PendingCall {
  bool handled = false;
  std::future<Result<std::string>> reply;

  // The reply, or a failure that says none came within the time-out.
  Result<std::string> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (reply.wait_for(timeout) != std::future_status::ready) return fail("no reply in time");
    return reply.get();
  }
};

inline PendingCall call(const lib::CommandHandler& handler, std::string name,
                        std::string args_json = "{}") {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  PendingCall pending;
  pending.reply = promise->get_future();
  pending.handled =
      handler(lib::Call{std::move(name), std::move(args_json),
                        [promise](Result<std::string> r) { promise->set_value(std::move(r)); }});
  return pending;
}

}  // namespace vornhold::testing
