// Numbers: the grammar of RFC 8259 with the reader's error positions, and the two ways doubles are
// shown as text.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/json/syntax.hpp"

namespace vornhold::json::detail {
namespace {

bool is_digit(std::optional<unsigned char> b) { return b && *b >= '0' && *b <= '9'; }

// A number whose double overflows or underflows: whether it is too large rather than too small,
// from the power of ten of its first significant digit.
bool too_large(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  }
  std::size_t dot = mantissa.find('.');
  if (dot == std::string_view::npos) dot = mantissa.size();
  const std::size_t first = mantissa.find_first_of("123456789");
  const long long lead =
      first < dot ? static_cast<long long>(dot - first - 1) : -static_cast<long long>(first - dot);
  return lead + exponent > 0;
}

// The shortest digits that read back as `d`, with the decimal exponent of the first digit.
struct Shortest {
  bool negative;
  std::string digits;
  int exponent;
};

Shortest shortest(double d) {
  std::array<char, 64> buf{};
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::scientific);
  const std::string_view text(buf.data(), r.ptr);
  Shortest out{text.starts_with('-'), {}, 0};
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') out.digits += c;
  std::string_view exp = text.substr(e + 1);
  if (exp.starts_with('+')) exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
  return out;
}

}  // namespace

Result<Value> Cursor::number(bool positive) {
  const std::size_t start = positive ? index_ : index_ - 1;
  auto first = next();
  if (!first) return fail(error_at(msg::eof_value));
  if (!is_digit(first)) return fail(error_at(msg::invalid_number));
  std::uint64_t significand = *first - '0';
  bool fits = true;  // the integer part still fits 64 bits
  if (significand == 0) {
    if (is_digit(peek())) return fail(error_peek(msg::invalid_number));
  } else {
    for (auto b = peek(); is_digit(b); b = peek()) {
      bump();
      const unsigned digit = *b - '0';
      if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        fits = false;
      if (fits) significand = significand * 10 + digit;
    }
  }
  bool zero = fits && significand == 0;
  bool is_float = !fits;
  if (peek() == '.') {
    is_float = true;
    if (auto f = fraction(zero); !f) return fail(f.error());
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    auto vanished = exponent(zero);
    if (!vanished) return fail(vanished.error());
    if (*vanished) return Value(positive ? 0.0 : -0.0);
  }
  if (!is_float) {
    if (positive) return Value(significand);
    // Minus zero and integers below the 64-bit range are doubles, like every other number that
    // no integer type holds.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (significand != 0 && significand <= kMinMagnitude)
      return Value(static_cast<std::int64_t>(0 - significand));
  }
  const std::string_view text = bytes_.substr(start, index_ - start);
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    if (too_large(text)) return fail(error_at(msg::number_out_of_range));
    d = positive ? 0.0 : -0.0;
  }
  return Value(d);
}

// The digits after a decimal point; at least one must follow it.
Result<void> Cursor::fraction(bool& zero) {
  bump();
  if (!is_digit(peek())) {
    return fail(error_peek(peek() ? msg::invalid_number : msg::eof_value));
  }
  for (auto b = peek(); is_digit(b); b = peek()) {
    bump();
    zero = zero && *b == '0';
  }
  return {};
}

// The exponent part. An exponent past the 32-bit range makes the number out of range, or zero when
// the exponent is negative or every digit before it is zero: then the result is true.
Result<bool> Cursor::exponent(bool zero) {
  bump();
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    bump();
  }
  auto first = next();
  if (!first) return fail(error_at(msg::eof_value));
  if (!is_digit(first)) return fail(error_at(msg::invalid_number));
  std::int32_t exp = *first - '0';
  for (auto b = peek(); is_digit(b); b = peek()) {
    bump();
    const int digit = *b - '0';
    if (exp > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
      if (!zero && !negative) return fail(error_at(msg::number_out_of_range));
      while (is_digit(peek())) bump();
      return true;
    }
    exp = exp * 10 + digit;
  }
  return false;
}

std::string display_double(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
  const Shortest s = shortest(d);
  const int n = static_cast<int>(s.digits.size());
  std::string out = s.negative ? "-" : "";
  if (s.exponent >= n - 1) {
    out += s.digits + std::string(s.exponent - (n - 1), '0');
  } else if (s.exponent >= 0) {
    out += s.digits.substr(0, s.exponent + 1) + "." + s.digits.substr(s.exponent + 1);
  } else {
    out += "0." + std::string(-s.exponent - 1, '0') + s.digits;
  }
  return out;
}

std::string write_double(double d) {
  // JSON has no text for infinities or NaN; null is what stands for "no number" there.
  if (!std::isfinite(d)) return "null";
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  std::string text(buf.data(), r.ptr);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) {
    // A whole number keeps a fraction so that it reads back as a double, not as an integer.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  std::size_t digits = e + 1;
  if (text[digits] == '+') text.erase(digits, 1);
  if (text[digits] == '-') ++digits;
  while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  return text;
}

}  // namespace vornhold::json::detail
