// When a failed download attempt is worth repeating, and how long to wait before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vornhold::download {

inline constexpr std::uint32_t max_attempts = 5;
inline constexpr std::chrono::milliseconds default_base_wait{250};

// True when the message, in small letters, contains one of the words that mark a passing fault
// ("timeout", "connection", "reset", "temporarily", "stream error", "broken pipe"). Only the text
// decides: the attempt's cause is known by its message alone.
bool is_transient_error(std::string_view message);

// The wait after failed attempt `attempt` (counted from 1): the base doubled per attempt, capped at
// 32 times the base (250, 500, 1000, 2000 ms with the default base; the cap lies past them).
std::chrono::milliseconds retry_wait(std::uint32_t attempt, std::chrono::milliseconds base);

}  // namespace vornhold::download
