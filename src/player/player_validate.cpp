// The forms that a game key and a display name must have. The launcher checks only the form of a
// key; the ticket service decides whether it is valid.
#include <algorithm>
#include <array>
#include <string>

#include "build_settings.hpp"
#include "player/player_config.hpp"
#include "support/text.hpp"

namespace vornhold::player {

namespace {

// Limits count bytes; an accepted name holds only ASCII, so for it bytes and characters agree.
constexpr std::size_t kMinKeyBytes = 8;
constexpr std::size_t kMaxKeyBytes = 256;
constexpr std::size_t kMinNameBytes = 3;
constexpr std::size_t kMaxNameBytes = 20;

// Matched against the whole lowered name, so "Admin" is refused but "admin2" and "the admin" are
// not.
constexpr std::array<std::string_view, 5> kReservedNames = {"admin", "system", "server",
                                                            "moderator", "administrator"};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only A to Z change; every other byte, non-ASCII ones included, passes through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Result<std::string> validate_game_key(std::string_view key) {
  // Limits apply after trimming: "  abcdefgh " is eight bytes and passes, and the trimmed text is
  // what is returned.
  std::string_view trimmed = text::trim(key);
  if (trimmed.size() < kMinKeyBytes) {
    return fail("game key looks too short — paste the full " + std::string(build::game_key_prefix) +
                "… key");
  }
  if (trimmed.size() > kMaxKeyBytes) return fail("game key looks too long");
  // As unsigned char, bytes above 127 read as 128 to 255 and fail, as do spaces inside the key,
  // since 33 to 126 is printable ASCII without space.
  for (unsigned char c : trimmed) {
    if (c < 33 || c > 126) return fail("game key contains whitespace or invalid characters");
  }
  return std::string(trimmed);
}

Result<std::string> validate_display_name(std::string_view name) {
  // The name is not trimmed, so a leading or trailing space is refused by the first-and-last check
  // rather than dropped.
  if (name.size() < kMinNameBytes) {
    return fail("display name must be at least " + std::to_string(kMinNameBytes) + " characters");
  }
  if (name.size() > kMaxNameBytes) {
    return fail("display name must be at most " + std::to_string(kMaxNameBytes) + " characters");
  }
  if (!is_ascii_alnum(name.front()) || !is_ascii_alnum(name.back())) {
    return fail("display name must start and end with a letter or number");
  }
  // Starting from NUL, the first character can never count as the second of a double space.
  char previous = '\0';
  for (char c : name) {
    if (c == ' ' && previous == ' ') return fail("display name cannot contain double spaces");
    if (c != ' ' && !is_ascii_alnum(c)) {
      return fail("display name may contain only ASCII letters, numbers, and single spaces");
    }
    previous = c;
  }
  std::string lowered(name);
  // Lowered only to compare; the name returned keeps the case it was given.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  if (std::find(kReservedNames.begin(), kReservedNames.end(), lowered) != kReservedNames.end()) {
    return fail("that display name is reserved");
  }
  return std::string(name);
}

}  // namespace vornhold::player
