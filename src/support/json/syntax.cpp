/*
 * Scans JSON text over a byte view with an index held by reference from the Reader, so every peek,
 * bump and read here moves the reader itself. Strings are copied in runs of plain bytes, with
 * escapes decoded in between, and the whole result is checked as UTF-8 at the end. Errors are
 * finished messages whose line and column are worked out from the index, the column counting bytes
 * from the start of the line.
 */
#include "support/json/syntax.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace vornhold::json::detail {
namespace {

// Only these four bytes count as space; a form feed, for instance, falls through to the value
// grammar and fails there.
bool is_space(unsigned char b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

// Bytes a string copies without a second look: everything but the quote, the backslash and the
// control characters.
bool is_plain(unsigned char b) { return b >= 0x20 && b != '"' && b != '\\'; }

// Returns -1 for any byte that is not a hex digit, which `hex4` turns into an escape error.
int hex_value(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::optional<unsigned char> Cursor::peek() const {
  if (index_ >= bytes_.size()) return std::nullopt;
  return static_cast<unsigned char>(bytes_[index_]);
}

// The skipped space is consumed even when the caller then leaves the byte unread.
std::optional<unsigned char> Cursor::peek_past_space() {
  while (index_ < bytes_.size() && is_space(static_cast<unsigned char>(bytes_[index_]))) ++index_;
  return peek();
}

// At the end the index stays put, so repeated reads past the end keep reporting the same position.
std::optional<unsigned char> Cursor::next() {
  auto b = peek();
  if (b) ++index_;
  return b;
}

std::string Cursor::error_at(std::string_view message) const { return position(message, index_); }

// Clamped to the length, so an error at the end of the text points just past its last byte.
std::string Cursor::error_peek(std::string_view message) const {
  return position(message, std::min(bytes_.size(), index_ + 1));
}

std::string Cursor::position(std::string_view message, std::size_t at) const {
  const std::string_view before = bytes_.substr(0, at);
  const std::size_t feed = before.rfind('\n');
  const std::size_t line_start = feed == std::string_view::npos ? 0 : feed + 1;
  const auto line = 1 + std::count(before.begin(), before.begin() + line_start, '\n');
  return std::string(message) + " at line " + std::to_string(line) + " column " +
         std::to_string(at - line_start);
}

// Bytes are consumed one by one, so a mismatch is reported just past the wrong byte, and text that
// ends early, such as "tru", reports EOF.
Result<void> Cursor::literal(std::string_view rest) {
  for (char expected : rest) {
    auto b = next();
    if (!b) return fail(error_at(msg::eof_value));
    if (*b != static_cast<unsigned char>(expected)) return fail(error_at(msg::expected_ident));
  }
  return {};
}

// The first byte alone picks the kind; a minus sign is consumed here, and `number` gets `false` to
// say it was there.
Result<Value> Cursor::scalar() {
  const auto b = peek();
  if (b == 'n' || b == 't' || b == 'f') {
    bump();
    auto done = literal(b == 'n' ? "ull" : b == 't' ? "rue" : "alse");
    if (!done) return fail(done.error());
    return b == 'n' ? Value() : Value(b == 't');
  }
  if (b == '"') {
    auto s = string();
    if (!s) return fail(s.error());
    return Value(std::move(*s));
  }
  if (b == '-') {
    bump();
    return number(false);
  }
  if (b >= '0' && b <= '9') return number(true);
  return fail(error_peek(msg::expected_value));
}

Result<std::string> Cursor::string() {
  if (peek() != '"') return fail(error_peek(msg::expected_quote));
  bump();
  std::string out;
  for (;;) {
    const std::size_t start = index_;
    while (index_ < bytes_.size() && is_plain(static_cast<unsigned char>(bytes_[index_]))) ++index_;
    out.append(bytes_.substr(start, index_ - start));
    auto b = next();
    if (!b) return fail(error_at(msg::eof_string));
    if (*b == '"') break;
    // Since plain bytes exclude only the quote, the backslash and bytes below 0x20, anything else
    // reaching this point is a control byte.
    if (*b != '\\') return fail(error_at(msg::control_character));
    if (auto e = escape(out); !e) return fail(e.error());
  }
  // Escapes always decode to whole code points, so checking the result checks the raw bytes.
  if (!text::is_valid_utf8(out)) return fail(error_at(msg::invalid_code_point));
  return out;
}

Result<void> Cursor::escape(std::string& out) {
  auto b = next();
  if (!b) return fail(error_at(msg::eof_string));
  switch (*b) {
    case '"':
      out += '"';
      break;
    case '\\':
      out += '\\';
      break;
    case '/':
      out += '/';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      return unicode_escape(out);
    default:
      return fail(error_at(msg::invalid_escape));
  }
  return {};
}

// A \u escape; characters outside the Basic Multilingual Plane come as a surrogate pair of two
// escapes, and half a pair is refused because it is no character at all.
Result<void> Cursor::unicode_escape(std::string& out) {
  auto first = hex4();
  if (!first) return fail(first.error());
  // A low surrogate with no high surrogate before it fails at once.
  if (is_low_surrogate(*first)) return fail(error_at(msg::lone_surrogate));
  if (!is_high_surrogate(*first)) {
    text::append_utf8(out, *first);
    return {};
  }
  for (unsigned char expected : {'\\', 'u'}) {
    auto b = next();
    if (!b) return fail(error_at(msg::eof_string));
    if (*b != expected) return fail(error_at(msg::unexpected_end_of_escape));
  }
  auto second = hex4();
  if (!second) return fail(second.error());
  if (!is_low_surrogate(*second)) return fail(error_at(msg::lone_surrogate));
  text::append_utf8(out, 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
  return {};
}

Result<char32_t> Cursor::hex4() {
  // When fewer than four bytes remain, the index moves to the end so the EOF message points there.
  if (bytes_.size() - index_ < 4) {
    index_ = bytes_.size();
    return fail(error_at(msg::eof_string));
  }
  char32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    // The length check above guarantees `next` has a byte to give in each of the four steps.
    const int digit = hex_value(*next());
    if (digit < 0) return fail(error_at(msg::invalid_escape));
    n = (n << 4) | static_cast<char32_t>(digit);
  }
  return n;
}

}  // namespace vornhold::json::detail
