// Errors are values: every fallible operation returns its result or one player-facing message.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vornhold {

template <class T>
using Result = std::expected<T, std::string>;

// `return fail("create client dir: " + cause);`
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace vornhold
