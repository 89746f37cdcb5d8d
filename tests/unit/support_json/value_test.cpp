// The generic reader: what each kind of JSON text becomes, and how values are named in messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/json/json.hpp"

namespace vornhold::json {
namespace {

// Records a test failure carrying the parse message when the document does not parse. It then
// returns a default Value instead of throwing, so the caller's comparison still runs and fails.
Value read(std::string_view document) {
  auto v = parse_value(document);
  EXPECT_TRUE(v.has_value()) << v.error();
  return v.value_or(Value());
}

// Integers without a point or exponent are unsigned when non-negative and signed when negative.
// They become doubles only outside the 64-bit range, that is, above the u64 maximum or below the
// i64 minimum. Any point or exponent gives a double. A tiny exponent underflows to 0.0 instead of
// failing, unlike a huge one, and 0 with a huge exponent is simply 0.0.
TEST(JsonValue, NumbersKeepTheKindTheyWereWrittenIn) {
  const struct {
    std::string document;
    Value::Storage expected;
  } cases[] = {
      {"0", std::uint64_t{0}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 18446744073709551616.0},
      {"-1", std::int64_t{-1}},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", -9223372036854775809.0},
      {"1.0", 1.0},
      {"1.5e2", 150.0},
      {"25E-1", 2.5},
      {"1e-400", 0.0},
      {"0e99999999999", 0.0},
      {"1e-99999999999", 0.0},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(read(c.document).storage(), c.expected);
  }
}

// -0 is read as a double. signbit is used because the sign cannot be seen by comparing with 0.0.
TEST(JsonValue, MinusZeroIsADouble) {
  const Value minus_zero = read("-0");
  const auto* d = std::get_if<double>(&minus_zero.storage());
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(std::signbit(*d));
}

TEST(JsonValue, StringEscapes) {
  const struct {
    std::string document;
    std::string expected;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {"\"\xF0\x9F\x98\x80 \x7F\"", "\xF0\x9F\x98\x80 \x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(read(c.document), Value(c.expected));
  }
}

// The repeated key b takes the value of its last occurrence but keeps the position of its first,
// ahead of a. find returns null both for a missing key and on a value that is not an object.
TEST(JsonValue, ObjectsKeepDocumentOrderAndTheLastOfRepeatedKeys) {
  const Value v = read(R"( {"b": 1, "a": [true, null, "x"], "b": {"c": {}}, "d": []} )");
  const Object expected = {
      {"b", Object{{"c", Object{}}}},
      {"a", Array{true, nullptr, "x"}},
      {"d", Array{}},
  };
  EXPECT_EQ(v, Value(expected));
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(*v.find("a"), Value(Array{true, nullptr, "x"}));
  EXPECT_EQ(v.find("z"), nullptr);
  EXPECT_EQ(Value("text").find("a"), nullptr);
}

// In messages doubles are written in plain decimal, with no exponent and no trailing .0, so 1e-7
// becomes 0.0000001 and 1.0 becomes 1. Strings are quoted, with the quote and newline escaped and
// the two-byte UTF-8 character kept as it is.
TEST(JsonValue, UnexpectedText) {
  const struct {
    Value value;
    std::string text;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {5, "integer `5`"},
      {-1, "integer `-1`"},
      {1.5, "floating point `1.5`"},
      {1.0, "floating point `1`"},
      {-0.0, "floating point `-0`"},
      {18446744073709551616.0, "floating point `18446744073709552000`"},
      {1e-7, "floating point `0.0000001`"},
      {123.25, "floating point `123.25`"},
      {"x", "string \"x\""},
      {"it's \"q\"\n\xC3\xA9", "string \"it's \\\"q\\\"\\n\xC3\xA9\""},
      {Array{1}, "sequence"},
      {Object{}, "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unexpected_text(c.value), c.text);
  }
}

}  // namespace
}  // namespace vornhold::json
