// Typed records in both forms: member order, unknown and repeated members, missing members, array
// length, and the positions of the resulting messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/json/json.hpp"

namespace vornhold::json {
namespace {

// The defaulted == lets the tests compare whole parsed values with EXPECT_EQ.
struct Inner {
  std::string id;
  bool operator==(const Inner&) const = default;
};

struct Sample {
  std::string name;
  // As a uint16_t, port is range-checked: 70000 and 1.5 are both rejected.
  std::uint16_t port = 0;
  Inner inner;
  // The optional note may be missing or null in the object form, and may be left out or null as
  // the last element of the array form.
  std::optional<std::string> note;
  bool operator==(const Sample&) const = default;
};

// parse finds this overload through the type_identity tag, and the static local builds the record
// once.
const Record<Inner>& json_record(std::type_identity<Inner>) {
  static const Record<Inner> record{"Inner", {member("id", &Inner::id)}};
  return record;
}

// The order of the members here fixes the positions in the array form: name, port, inner, note.
const Record<Sample>& json_record(std::type_identity<Sample>) {
  static const Record<Sample> record{
      "Sample",
      {member("name", &Sample::name), member("port", &Sample::port),
       member("inner", &Sample::inner), member("note", &Sample::note)}};
  return record;
}

// The object form accepts any member order. Unknown members are skipped, even deeply nested ones,
// and "ID" counts as unknown because key matching is case-sensitive. A nested record may take the
// other form from its parent, as in "inner":["x"].
TEST(JsonRecord, ReadsBothForms) {
  const Sample full{"a", 1, {"x"}, "n"};
  const Sample bare{"a", 1, {"x"}, std::nullopt};
  const struct {
    std::string document;
    Sample expected;
  } cases[] = {
      {R"({"name":"a","port":1,"inner":{"id":"x"},"note":"n"})", full},
      {R"({"note":"n","inner":{"id":"x"},"port":1,"name":"a"})", full},
      {R"({"name":"a","port":1,"inner":{"id":"x"}})", bare},
      {R"({"name":"a","port":1,"inner":{"id":"x"},"note":null})", bare},
      {R"({"extra":{"deep":[1,{"x":[null,true,-1.5e3,"\u00e9"]}]},"name":"a","port":1,"inner":{"ID":2,"id":"x"}})",
       bare},
      {"{\r\n  \"port\" : 1 ,\r\n  \"name\" : \"a\" ,\r\n  \"inner\" : [ \"x\" ]\r\n}\r\n", bare},
      {R"(["a",1,["x"],"n"])", full},
      {R"(["a",1,{"id":"x"}])", bare},
      {R"(["a",1,["x"],null])", bare},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    auto got = parse<Sample>(c.document);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.expected);
  }
}

struct ErrorCase {
  std::string document;
  std::string message;
};

// Each document must fail, and its message, position included, must match exactly.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& [document, message] : cases) {
    SCOPED_TRACE(document);
    auto got = parse<Sample>(document);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), message);
  }
}

// Missing members are reported at the closing brace, after all members have been read. In
// {"port":1} the brace is at column 10, and in {} at column 2. A wrong type is reported at the end
// of the value: in {"name":5} the 5 is at column 9.
TEST(JsonRecord, ObjectFormErrors) {
  expect_errors({
      {"{}", "missing field `name` at line 1 column 2"},
      {R"({"port":1})", "missing field `name` at line 1 column 10"},
      {R"({"name":"a","inner":{"id":"x"}})", "missing field `port` at line 1 column 31"},
      {"{\r\n  \"port\": 1\r\n}", "missing field `name` at line 3 column 1"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","name" :"b"})", "duplicate field `name` at line 1 column 19"},
      {R"({"note":null,"note":"x"})", "duplicate field `note` at line 1 column 19"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":"a","port":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {R"({"port":1.5})", "invalid type: floating point `1.5`, expected u16 at line 1 column 11"},
      {R"({"inner":"x"})", "invalid type: string \"x\", expected struct Inner at line 1 column 12"},
      {R"({"inner":5,"name":"a"})",
       "invalid type: integer `5`, expected struct Inner at line 1 column 10"},
      {R"({"inner":{}})", "missing field `id` at line 1 column 11"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a","port":1,"inner":["x"]} x)", "trailing characters at line 1 column 37"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      // Members nobody reads must still be well-formed.
      {R"({"name":"a","x":[1,]})", "trailing comma at line 1 column 20"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {"{\"x\":\"\xFF\"}", "invalid unicode code point at line 1 column 8"},
  });
}

// The element count is checked against the record. ["a",1] has 2 elements, reported at its "]" in
// column 7. Extra elements, including a second element in Inner, are reported as trailing
// characters.
TEST(JsonRecord, ArrayFormErrors) {
  expect_errors({
      {"[]", "invalid length 0, expected struct Sample with 4 elements at line 1 column 2"},
      {R"(["a",1])", "invalid length 2, expected struct Sample with 4 elements at line 1 column 7"},
      {R"(["a",1,[]])",
       "invalid length 0, expected struct Inner with 1 element at line 1 column 9"},
      {R"(["a",1,["x"],"n",5])", "trailing characters at line 1 column 18"},
      {R"(["a",1,["x"],"n" 5])", "trailing characters at line 1 column 18"},
      {R"(["a",1,["x"],"n",])", "trailing comma at line 1 column 18"},
      {R"(["a",1,["x","y"]])", "trailing characters at line 1 column 13"},
      {R"(["a",1,["x"])", "EOF while parsing a list at line 1 column 12"},
      {R"(["a" 1])", "expected `,` or `]` at line 1 column 6"},
      {"[5]", "invalid type: integer `5`, expected a string at line 1 column 2"},
  });
}

// 126 skipped arrays parse and 127 do not. `{"x":` is 5 characters, so the 127th "[" sits at
// column 5 + 127 = 132, where the error is reported.
TEST(JsonRecord, SkippedMembersCountTowardsTheNestingLimit) {
  auto with_skipped = [](int depth) {
    return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
           R"(,"name":"a","port":1,"inner":["x"]})";
  };
  EXPECT_TRUE(parse<Sample>(with_skipped(126)).has_value());
  EXPECT_EQ(parse<Sample>(with_skipped(127)).error(),
            "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace vornhold::json
