/*
 * Decides from its message alone whether a failed attempt is worth repeating, and computes the
 * doubling pause before the next attempt.
 */
#include "download/retry.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace vornhold::download {

bool is_transient_error(std::string_view message) {
  static constexpr std::array<std::string_view, 6> needles = {
      "timeout", "connection", "reset", "temporarily", "stream error", "broken pipe"};
  // Only ASCII capitals are lowered; every other byte compares unchanged.
  std::string lowered(message);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::ranges::any_of(
      needles, [&](std::string_view needle) { return lowered.find(needle) != std::string::npos; });
}

std::chrono::milliseconds retry_wait(std::uint32_t attempt, std::chrono::milliseconds base) {
  constexpr std::uint32_t cap_doublings = 5;  // 250 ms × 2^5 = 8000 ms
  // Attempts 0 and 1 both wait the base; attempt 3 waits 250 × 4 = 1000 ms, and attempt 7 stops at
  // five doublings, 8000 ms.
  const std::uint32_t doublings = std::min(attempt == 0 ? 0 : attempt - 1, cap_doublings);
  return base * (std::int64_t{1} << doublings);
}

}  // namespace vornhold::download
