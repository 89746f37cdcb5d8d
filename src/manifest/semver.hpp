// Semantic versions as the update decision reads them: strict 2.0.0 text, and an ordering that
// also breaks ties on build metadata, so a rebuild of the same release still counts as newer.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vornhold::manifest {

// Views into the parsed text; valid only while that text lives.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string_view pre_release;  // empty: none
  std::string_view build;        // empty: none
};

// MAJOR.MINOR.PATCH[-PRE][+BUILD] and nothing else (no prefix, no white space).
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace vornhold::manifest
