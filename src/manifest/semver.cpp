/*
 * Parses strict semantic version text and orders two versions. parse_semver splits off build
 * metadata at the first '+', then pre-release at the first '-', and requires exactly three numeric
 * core pieces. compare_semver orders by the core numbers, then pre-release, then build metadata,
 * using compare_lists with a per-piece comparator for each dotted list.
 */
#include "manifest/semver.hpp"

#include <algorithm>
#include <charconv>

namespace vornhold::manifest {
namespace {

bool is_digits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

// Calls `each` on every dot-separated piece; stops early when it returns false.
template <class F>
bool all_pieces(std::string_view s, F each) {
  while (true) {
    auto dot = s.find('.');
    if (!each(s.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// A number too large for 64 bits makes from_chars fail, so "18446744073709551616" is rejected
// rather than wrapped.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !is_digits(s) || has_leading_zero(s)) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Numeric pre-release identifiers may not have leading zeros ("01" fails), but mixed ones like
// "0a" are allowed.
bool valid_pre_release(std::string_view s) {
  return all_pieces(s, [](std::string_view id) {
    return is_identifier(id) && !(is_digits(id) && has_leading_zero(id));
  });
}

// Build identifiers, unlike pre-release ones, may keep leading zeros.
bool valid_build(std::string_view s) { return all_pieces(s, is_identifier); }

// Digits-only pieces order as numbers of any length, shorter first.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Length first works only without leading zeros: "9" sorts before "10" by length, and equal
  // lengths compare digit by digit.
  if (auto c = a.size() <=> b.size(); c != 0) return c;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_pre_identifier(std::string_view a, std::string_view b) {
  bool da = is_digits(a), db = is_digits(b);
  if (da && db) return compare_numeric(a, b);
  // Numeric identifiers order before alphanumeric ones.
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// Numbers with leading zeros order by value first, then the longer spelling after.
std::strong_ordering compare_build_piece(std::string_view a, std::string_view b) {
  bool da = is_digits(a), db = is_digits(b);
  if (da && db) {
    // min covers an all-zero piece: "000" has no nonzero digit, so it strips to "". "0" and "000"
    // then tie on value, and the shorter "0" orders first.
    auto sa = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    auto sb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto c = compare_numeric(sa, sb); c != 0) return c;
    return a.size() <=> b.size();
  }
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

template <class Compare>
std::strong_ordering compare_lists(std::string_view a, std::string_view b, Compare piece) {
  while (true) {
    auto da = a.find('.'), db = b.find('.');
    if (auto c = piece(a.substr(0, da), b.substr(0, db)); c != 0) return c;
    bool more_a = da != std::string_view::npos, more_b = db != std::string_view::npos;
    // When one list ends and the pieces so far tie, the longer list orders after: "alpha" before
    // "alpha.1".
    if (!more_a || !more_b) return more_a <=> more_b;
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

std::strong_ordering compare_pre_release(std::string_view a, std::string_view b) {
  // A release orders after any of its pre-releases.
  if (a.empty() != b.empty())
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (a.empty()) return std::strong_ordering::equal;
  return compare_lists(a, b, compare_pre_identifier);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  // '+' is split off first because build metadata may itself contain '-'.
  if (plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    if (!valid_build(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  // The first '-' starts the pre-release, so "1.0.0-x-y" has pre-release "x-y".
  if (dash != std::string_view::npos) {
    v.pre_release = text.substr(dash + 1);
    if (!valid_pre_release(v.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::optional<std::uint64_t> parts[3];
  int count = 0;
  bool ok = all_pieces(text, [&](std::string_view piece) {
    // A fourth core piece stops the walk, and empty text yields one empty piece that parse_number
    // rejects.
    if (count == 3) return false;
    parts[count++] = parse_number(piece);
    return parts[count - 1].has_value();
  });
  if (!ok || count != 3) return std::nullopt;
  v.major = *parts[0];
  v.minor = *parts[1];
  v.patch = *parts[2];
  return v;
}

// An absent build metadata compares as one empty piece, which orders before any other.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (auto c = compare_pre_release(a.pre_release, b.pre_release); c != 0) return c;
  return compare_lists(a.build, b.build, compare_build_piece);
}

}  // namespace vornhold::manifest
