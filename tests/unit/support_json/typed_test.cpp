// Typed reads of single values: the words for what was found and what was expected.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/json/json.hpp"

namespace vornhold::json {
namespace {

// Parses the document as T and returns the error text, or "(no error)" when it parses, so a case
// that wrongly succeeds fails with a readable value.
template <class T>
std::string error_of(std::string_view document) {
  auto v = parse<T>(document);
  return v ? "(no error)" : v.error();
}

// For scalars the position is just after the value read: " 70000 " fails at column 6, not 7. A
// sequence or map of the wrong kind is reported before its opening bracket: "{}" at column 0 and "
// [1]" at column 1. Integers above the u64 maximum or below the i64 minimum were already read as
// doubles, so they are named floating point, and so is -0. Syntax errors keep their own wording,
// since they come before any type check.
TEST(JsonTyped, WrongTypesAndRanges) {
  const struct {
    std::string got;
    std::string message;
  } cases[] = {
      {error_of<std::uint32_t>(R"("1")"),
       R"(invalid type: string "1", expected u32 at line 1 column 3)"},
      {error_of<std::uint32_t>("1.5"),
       "invalid type: floating point `1.5`, expected u32 at line 1 column 3"},
      {error_of<std::uint32_t>("1.0"),
       "invalid type: floating point `1`, expected u32 at line 1 column 3"},
      {error_of<std::uint32_t>("1e0"),
       "invalid type: floating point `1`, expected u32 at line 1 column 3"},
      {error_of<std::uint32_t>("-1"),
       "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {error_of<std::uint32_t>("4294967296"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {error_of<std::uint16_t>(" 70000 "),
       "invalid value: integer `70000`, expected u16 at line 1 column 6"},
      {error_of<std::uint64_t>("18446744073709551616"),
       "invalid type: floating point `18446744073709552000`, expected u64 at line 1 column 20"},
      {error_of<std::uint64_t>("-0"),
       "invalid type: floating point `-0`, expected u64 at line 1 column 2"},
      {error_of<std::uint64_t>("-9223372036854775809"),
       "invalid type: floating point `-9223372036854776000`, expected u64 at line 1 column 20"},
      {error_of<std::uint64_t>("true"),
       "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {error_of<std::uint64_t>("01"), "invalid number at line 1 column 2"},
      {error_of<std::string>("null"), "invalid type: null, expected a string at line 1 column 4"},
      {error_of<std::string>("false"),
       "invalid type: boolean `false`, expected a string at line 1 column 5"},
      {error_of<std::string>("5"),
       "invalid type: integer `5`, expected a string at line 1 column 1"},
      {error_of<std::string>(" [1]"),
       "invalid type: sequence, expected a string at line 1 column 1"},
      {error_of<std::string>("{}"), "invalid type: map, expected a string at line 1 column 0"},
      {error_of<std::string>("x"), "expected value at line 1 column 1"},
      {error_of<std::string>("nil"), "expected ident at line 1 column 2"},
      {error_of<std::string>(""), "EOF while parsing a value at line 1 column 0"},
      {error_of<std::string>(R"("a" "b")"), "trailing characters at line 1 column 5"},
      {error_of<bool>(R"("a\u0085\u200Db")"),
       "invalid type: string \"a\\u{85}\\u{200d}b\", expected a boolean at line 1 column 16"},
      {error_of<bool>("0"), "invalid type: integer `0`, expected a boolean at line 1 column 1"},
      {error_of<std::vector<std::uint32_t>>("{}"),
       "invalid type: map, expected a sequence at line 1 column 0"},
      {error_of<std::vector<std::uint32_t>>("[1,-2]"),
       "invalid value: integer `-2`, expected u32 at line 1 column 5"},
      {error_of<std::map<std::string, std::uint32_t>>("[]"),
       "invalid type: sequence, expected a map at line 1 column 0"},
      {error_of<std::map<std::string, std::uint32_t>>(R"({"a":1,})"),
       "trailing comma at line 1 column 8"},
      {error_of<std::optional<std::string>>("nul"), "EOF while parsing a value at line 1 column 3"},
      {error_of<std::optional<std::string>>("1"),
       "invalid type: integer `1`, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
}

// Values at the top of each unsigned range are accepted, and whitespace around the value is
// ignored. For an optional, JSON null gives an empty optional and a string fills it.
TEST(JsonTyped, ReadsWhatFits) {
  EXPECT_EQ(parse<std::uint16_t>("65535"), std::uint16_t{65535});
  EXPECT_EQ(parse<std::uint32_t>("0"), std::uint32_t{0});
  EXPECT_EQ(parse<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse<bool>(" false\n"), false);
  EXPECT_EQ(parse<std::optional<std::string>>("null").value(), std::nullopt);
  EXPECT_EQ(parse<std::optional<std::string>>(R"("x")").value(), "x");
  EXPECT_EQ(parse<std::vector<std::uint32_t>>("[ 1 , 2 ]"), (std::vector<std::uint32_t>{1, 2}));
  // A repeated map key keeps its last value.
  using Map = std::map<std::string, std::uint32_t>;
  // After "a":1 and then "a":3 the map holds 3 for a; a repeated key is not an error.
  EXPECT_EQ(parse<Map>(R"({"a":1,"b":2,"a":3})"), (Map{{"a", 3}, {"b", 2}}));
}

}  // namespace
}  // namespace vornhold::json
