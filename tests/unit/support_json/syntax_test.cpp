// Malformed documents: every syntax message, with the line and column the player is shown.
#include <gtest/gtest.h>

#include <string>

#include "support/json/json.hpp"

namespace vornhold::json {
namespace {

// One malformed document and the exact error text, position included, that parse_value must give
// for it.
struct Case {
  std::string document;
  std::string message;
};

// Every document must fail to parse with exactly its message. SCOPED_TRACE labels each failure
// with the document. ASSERT_FALSE returns from the whole helper at the first document that parses,
// so the remaining cases are skipped.
void expect_errors(const std::vector<Case>& cases) {
  for (const auto& [document, message] : cases) {
    SCOPED_TRACE(document);
    auto v = parse_value(document);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), message);
  }
}

// Columns count the bytes read on the current line, so end of input is reported at the document's
// length: "[1,2" is four bytes and fails at column 4, and the empty document fails at column 0.
// The construct that was open decides the wording, so "[1," names a value rather than a list.
TEST(JsonSyntax, EndOfInput) {
  expect_errors({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e-", "EOF while parsing a value at line 1 column 3"},
  });
}

// Here the column includes the offending byte: in "[1 2]" the 2 is the fourth byte, so column 4. A
// leading byte-order mark is not skipped, and its first byte is reported as where a value was
// expected.
TEST(JsonSyntax, UnexpectedBytes) {
  expect_errors({
      {"@", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nulL]", "expected ident at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}}", "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
  });
}

// Leading zeros, a bare sign, and a point or exponent without digits are invalid numbers, while a
// leading plus or point is not taken as a number at all. Out-of-range numbers are reported only
// after all their digits are read: "1e400" at column 5, and a 1 followed by 400 zeros at column
// 401.
TEST(JsonSyntax, Numbers) {
  expect_errors({
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1.5e99999999999]", "number out of range at line 1 column 15"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
  });
}

TEST(JsonSyntax, Strings) {
  expect_errors({
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\x\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
      // Raw bytes that are not UTF-8 are noticed once the string is complete.
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 4"},
      {"[\"\xC3\"]", "invalid unicode code point at line 1 column 4"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"{\"\xC0\xAF\":1}", "invalid unicode code point at line 1 column 5"},
  });
}

TEST(JsonSyntax, PositionsAcrossLines) {
  expect_errors({
      {"[\n  1,\n  x]", "expected value at line 3 column 3"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"{\n1}", "key must be a string at line 2 column 1"},
      {"{\r\n\"a\":tru}", "expected ident at line 2 column 8"},
      {"[1]\r\n\r\nx", "trailing characters at line 3 column 1"},
      {"\n\n\"abc", "EOF while parsing a string at line 3 column 4"},
  });
}

// Builds depth opening brackets followed by as many closing ones; depth 2 gives "[[]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 127 levels of nesting are accepted, and the 128th opening bracket is refused at its own column.
// For objects each level is the five bytes {"a":, so 127 levels take 635 bytes and the 128th { is
// byte 636. That document ends unclosed, yet the depth error is the one reported.
TEST(JsonSyntax, RecursionLimit) {
  EXPECT_TRUE(parse_value(nested_arrays(127)).has_value());
  EXPECT_EQ(parse_value(nested_arrays(128)).error(),
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_value(objects).error(), "recursion limit exceeded at line 1 column 636");
}

}  // namespace
}  // namespace vornhold::json
