// The reader's lexical layer: white space, positions, literals, numbers and strings over a byte
// slice. The structural layer (json.cpp, structure.cpp) drives it through one shared index.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.hpp"

namespace vornhold::json::detail {

// The syntax messages, each finished by " at line L column C".
namespace msg {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_quote = "expected `\"`";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_code_point = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace msg

// A view of the document with the reader's index. Errors come back as finished messages: "at"
// positions name the current index, "peek" positions the byte after it (as far as the end).
class Cursor {
 public:
  Cursor(std::string_view bytes, std::size_t& index) : bytes_(bytes), index_(index) {}

  // The next byte, not consumed; nullopt at the end.
  std::optional<unsigned char> peek() const;
  // Skips space, tab, line feed and carriage return, then peeks.
  std::optional<unsigned char> peek_past_space();
  void bump() { ++index_; }

  std::string error_at(std::string_view message) const;
  std::string error_peek(std::string_view message) const;

  // The rest of true, false or null after their first byte.
  Result<void> literal(std::string_view rest);
  // A number; the index is at its first digit, past the minus sign of a negative one.
  Result<Value> number(bool positive);
  // A string, starting at its opening double quote.
  Result<std::string> string();
  // A literal, number or string, starting at its first byte; any other byte is no value.
  Result<Value> scalar();

 private:
  std::string position(std::string_view message, std::size_t at) const;
  std::optional<unsigned char> next();
  Result<void> escape(std::string& out);
  Result<void> unicode_escape(std::string& out);
  Result<char32_t> hex4();
  Result<void> fraction(bool& zero);
  Result<bool> exponent(bool zero);

  std::string_view bytes_;
  std::size_t& index_;
};

// A double as the reader's messages show it: the shortest digits that read back, written without
// an exponent ("1", "1.5", "18446744073709552000").
std::string display_double(double d);

// A double as the writer emits it: the shortest text that reads back as the same double.
std::string write_double(double d);

}  // namespace vornhold::json::detail
