// The writer's layouts and escaping, and that what it writes reads back as the same value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "support/json/json.hpp"

namespace vornhold::json {
namespace {

// Pretty output keeps the members in the order they were given, indents by two spaces and puts a
// space after each colon. An empty optional is written as null, and the text ends without a
// newline.
TEST(JsonWriter, InstallRecordLayout) {
  const Value meta = Object{{"version", "1.4.0"},
                            {"executable", "Vornhold/Vornhold.exe"},
                            {"platform", "linux-x86_64"},
                            {"runtime_dir", std::optional<std::string>()}};
  EXPECT_EQ(write_pretty(meta),
            "{\n"
            "  \"version\": \"1.4.0\",\n"
            "  \"executable\": \"Vornhold/Vornhold.exe\",\n"
            "  \"platform\": \"linux-x86_64\",\n"
            "  \"runtime_dir\": null\n"
            "}");
}

// Empty arrays and objects stay on one line even in pretty form. Every other element and member
// gets its own line, indented two spaces per level of nesting.
TEST(JsonWriter, Layouts) {
  const Value nested = Object{{"a", Array{}}, {"b", Object{}}, {"c", Array{1, Object{{"d", "x"}}}}};
  const struct {
    Value value;
    std::string compact;
    std::string pretty;
  } cases[] = {
      {Object{}, "{}", "{}"},
      {Array{}, "[]", "[]"},
      {Object{{"a", 1}, {"b", Array{true, nullptr}}}, R"({"a":1,"b":[true,null]})",
       "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n}"},
      {nested, R"({"a":[],"b":{},"c":[1,{"d":"x"}]})",
       "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"x\"\n    }\n  "
       "]\n}"},
      {"text", R"("text")", R"("text")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write(c.value), c.compact);
    EXPECT_EQ(write_pretty(c.value), c.pretty);
  }
}

// Unlike the error messages, the writer keeps .0 on whole doubles and writes 1e300 and 1e-7 in
// exponent form. NaN and infinity have no JSON form and are written as null.
TEST(JsonWriter, Scalars) {
  const struct {
    Value value;
    std::string text;
  } cases[] = {
      {nullptr, "null"},
      {false, "false"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {1.5, "1.5"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {1e300, "1e300"},
      {1e-7, "1e-7"},
      {0.1, "0.1"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.value), c.text);
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  std::string raw = "\"\\/\b\f\n\r\t";
  raw += std::string("\0\x01\x1F\x7F", 4);
  raw += " \xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80'";
  EXPECT_EQ(write(Value(raw)),
            "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u0001\\u001f\x7F "
            "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80'\"");
  std::string out = "x=";
  append_quoted(out, "a\"b");
  EXPECT_EQ(out, "x=\"a\\\"b\"");
}

// Bytes 0x01 to 0x7F, multi-byte characters and numbers at the edges of each kind must come back
// equal from both layouts. Writing the result again must also give the same text as the first
// write.
TEST(JsonWriter, RoundTrips) {
  std::string every_byte;
  for (int b = 1; b < 0x80; ++b) every_byte += static_cast<char>(b);
  const Value values[] = {
      Object{{"s", every_byte + "\xC3\xA9\xF0\x9F\x98\x80"},
             {"n", Array{0, -1, std::numeric_limits<std::uint64_t>::max(), 0.1, 1.0, -0.0, 1e300,
                         5e-324, 2.5e-7}},
             {"o", Object{{"", Object{}}, {"e", Array{}}, {"b", true}, {"z", nullptr}}}},
  };
  for (const auto& v : values) {
    for (const auto& text : {write(v), write_pretty(v)}) {
      auto back = parse_value(text);
      ASSERT_TRUE(back.has_value()) << back.error();
      EXPECT_EQ(*back, v);
      EXPECT_EQ(write(*back), write(v));
    }
  }
}

}  // namespace
}  // namespace vornhold::json
