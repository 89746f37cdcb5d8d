/*
 * Checks parse_manifest, which turns a JSON document into either a Manifest or an error message.
 * DecodesToExpected feeds documents of different shapes that must all decode to
 * expected_manifest(). DecodesToVariant applies a per-case change to that expected value before
 * comparing. RejectsDocument compares the exact error text, including its line and column.
 * clone_manifest is checked to give a copy that outlives its source, and the fixture's
 * manifest_json is checked to round-trip through the parser.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "manifest/manifest.hpp"
#include "support/manifest_fixture.hpp"

namespace vornhold::manifest {
namespace {

// Decoding is structural, so short placeholder texts keep the documents readable.
Manifest expected_manifest() {
  // Payloads are given as url, sha256, size, then executable for the client and install_dir for
  // the runtime, the same order the array forms below use.
  Manifest m;
  m.schema_version = 1;
  m.product = "vornhold";
  m.generated_at = "now";
  m.launcher = {"0.2.0", {{"linux-x86_64", {"lu", "ld", 1}}}};
  m.client = {"1.4.0", {{"linux-x86_64", {"cu", "cd", 2, "c.exe"}}}};
  // runtime is optional, so a present runtime is written as an engaged RuntimeComponent.
  m.runtime = RuntimeComponent{"9", {{"linux-x86_64", {"ru", "rd", 3, "proton-9"}}}};
  return m;
}

// These are the four object members of the expected manifest, kept apart so that cases can drop or
// replace one of them.
constexpr std::string_view kHead =
    R"("schema_version":1,"product":"vornhold","generated_at":"now")";
constexpr std::string_view kLauncher =
    R"("launcher":{"version":"0.2.0","platforms":{"linux-x86_64":{"url":"lu","sha256":"ld","size":1}}})";
constexpr std::string_view kClient =
    R"("client":{"version":"1.4.0","platforms":{"linux-x86_64":{"url":"cu","sha256":"cd","size":2,"executable":"c.exe"}}})";
constexpr std::string_view kRuntime =
    R"("runtime":{"version":"9","platforms":{"linux-x86_64":{"url":"ru","sha256":"rd","size":3,"install_dir":"proton-9"}}})";

// An object-form document from its members, joined with commas.
std::string doc(std::initializer_list<std::string_view> members) {
  // out.size() > 1 holds once a member follows the opening brace, so commas go only between
  // members: doc({a, b}) gives {a,b} and doc({}) gives {}.
  std::string out = "{";
  for (auto m : members) {
    if (out.size() > 1) out += ',';
    out += m;
  }
  return out + "}";
}

struct SameManifestCase {
  std::string name;
  std::string document;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const SameManifestCase& c, std::ostream* os) { *os << c.name; }

class DecodesToExpected : public ::testing::TestWithParam<SameManifestCase> {};

TEST_P(DecodesToExpected, Document) {
  auto m = parse_manifest(GetParam().document);
  // ASSERT stops the case before a failed result is dereferenced and shows the parser's message.
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, expected_manifest());
}

// Unknown members such as extra, note and channel are skipped whatever they hold, and members may
// come in any order. Arrays give values by position: version then platforms in a section, and
// schema_version, product, generated_at, launcher, client, runtime for the whole manifest. A
// repeated platform key keeps the later payload, unlike a repeated field name, which is rejected
// below. White space around the value is allowed.
INSTANTIATE_TEST_SUITE_P(
    Forms, DecodesToExpected,
    ::testing::Values(
        SameManifestCase{"object_form", doc({kHead, kLauncher, kClient, kRuntime})},
        SameManifestCase{
            "any_order_and_unknown_members",
            R"( {"runtime":{"platforms":{"linux-x86_64":{"install_dir":"proton-9","size":3,"sha256":"rd","url":"ru"}},"version":"9"},
                 "extra":{"a":[1,{"b":{"c":[null,true,"x",-2.5e-3]}}]},
                 "client":{"platforms":{"linux-x86_64":{"executable":"c.exe","size":2,"note":{"deep":{"er":[{}]}},"sha256":"cd","url":"cu"}},"version":"1.4.0"},
                 "launcher":{"platforms":{"linux-x86_64":{"size":1,"sha256":"ld","url":"lu"}},"version":"0.2.0","channel":"stable"},
                 "generated_at":"now","product":"vornhold","schema_version":1}
)"},
        SameManifestCase{"sections_and_payloads_as_arrays",
                         doc({kHead, R"("launcher":["0.2.0",{"linux-x86_64":["lu","ld",1]}])",
                              R"("client":["1.4.0",{"linux-x86_64":["cu","cd",2,"c.exe"]}])",
                              R"("runtime":["9",{"linux-x86_64":["ru","rd",3,"proton-9"]}])"})},
        SameManifestCase{"whole_manifest_as_array",
                         R"([1,"vornhold","now",["0.2.0",{"linux-x86_64":["lu","ld",1]}],)"
                         R"(["1.4.0",{"linux-x86_64":["cu","cd",2,"c.exe"]}],)"
                         R"(["9",{"linux-x86_64":["ru","rd",3,"proton-9"]}]])"},
        SameManifestCase{
            "repeated_platform_key_keeps_the_later_payload",
            doc({kHead,
                 R"("launcher":{"version":"0.2.0","platforms":{"linux-x86_64":{"url":"old","sha256":"x","size":9},"linux-x86_64":{"url":"lu","sha256":"ld","size":1}}})",
                 kClient, kRuntime})},
        SameManifestCase{"white_space_around_the_value",
                         "\r\n\t " + doc({kHead, kLauncher, kClient, kRuntime}) + " \t\r\n"}),
    [](const auto& info) { return info.param.name; });

struct VariantCase {
  std::string name;
  std::string document;
  std::function<void(Manifest&)> change;  // applied to the expected manifest
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class DecodesToVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(DecodesToVariant, Document) {
  auto m = parse_manifest(GetParam().document);
  ASSERT_TRUE(m) << m.error();
  auto expected = expected_manifest();
  // The change runs on a fresh copy, so each case starts from the unchanged expected manifest.
  GetParam().change(expected);
  EXPECT_EQ(*m, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DecodesToVariant,
    ::testing::Values(
        VariantCase{"runtime_missing", doc({kHead, kLauncher, kClient}),
                    [](Manifest& m) { m.runtime.reset(); }},
        VariantCase{"runtime_null", doc({kHead, kLauncher, kClient, R"("runtime":null)"}),
                    [](Manifest& m) { m.runtime.reset(); }},
        VariantCase{"array_of_five_elements",
                    R"([1,"vornhold","now",["0.2.0",{"linux-x86_64":["lu","ld",1]}],)"
                    R"(["1.4.0",{"linux-x86_64":["cu","cd",2,"c.exe"]}]])",
                    [](Manifest& m) { m.runtime.reset(); }},
        VariantCase{"empty_platforms",
                    doc({kHead, R"("launcher":{"version":"0.2.0","platforms":{}})", kClient,
                         R"("runtime":{"version":"9","platforms":{}})"}),
                    [](Manifest& m) {
                      m.launcher.platforms.clear();
                      m.runtime->platforms.clear();
                    }},
        VariantCase{
            "zero_values_decode",
            doc({R"("schema_version":0,"product":"","generated_at":"")",
                 R"("launcher":{"version":"","platforms":{"":{"url":"","sha256":"","size":0}}})",
                 kClient, kRuntime}),
            [](Manifest& m) {
              m.schema_version = 0;
              // The chained assignment empties all three strings at once.
              m.product = m.generated_at = m.launcher.version = "";
              m.launcher.platforms = {{"", {"", "", 0}}};
            }},
        VariantCase{
            "largest_numbers",
            doc({R"("schema_version":4294967295,"product":"vornhold","generated_at":"now")",
                 R"("launcher":{"version":"0.2.0","platforms":{"linux-x86_64":{"url":"lu","sha256":"ld","size":18446744073709551615}}})",
                 kClient, kRuntime}),
            [](Manifest& m) {
              m.schema_version = 4294967295u;
              // operator[] finds the existing linux-x86_64 entry here, so only its size changes.
              m.launcher.platforms["linux-x86_64"].size = 18446744073709551615u;
            }},
        VariantCase{
            "escapes_resolved_and_case_kept",
            doc({R"("schema_version":1,"product":"Vorn\"hold\\","generated_at":"\u0041\n\ud83d\ude00 ")",
                 kLauncher, kClient, kRuntime}),
            [](Manifest& m) {
              m.product = "Vorn\"hold\\";
              m.generated_at = "A\n\xF0\x9F\x98\x80 ";
            }}),
    [](const auto& info) { return info.param.name; });

struct ErrorCase {
  std::string name;
  std::string document;
  std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RejectsDocument : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RejectsDocument, WithMessageAndPosition) {
  auto m = parse_manifest(GetParam().document);
  // ASSERT_FALSE stops the case before error() is read on a successful result.
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), GetParam().message);
}

// A missing member is reported at the object's closing brace and names the first absent member in
// declared order; in {"schema_version":1} that brace is column 20. A duplicate is reported at the
// closing quote of the repeated key, even after a null value. Names match case-sensitively, so URL
// leaves url missing. A wrong type is reported at the value's last character, such as column 19
// for "0.2.0". Four array elements are too few, while a seventh element is trailing, at its own
// column 44. Columns restart on each line.
INSTANTIATE_TEST_SUITE_P(
    Records, RejectsDocument,
    ::testing::Values(
        ErrorCase{"first_missing_member_in_order", R"({"schema_version":1})",
                  "missing field `product` at line 1 column 20"},
        ErrorCase{"runtime_repeated_after_null", R"({"runtime":null,"runtime":null})",
                  "duplicate field `runtime` at line 1 column 25"},
        ErrorCase{"url_repeated_in_payload",
                  R"({"launcher":{"version":"1","platforms":{"k":{"url":"a","url":"b"}}}})",
                  "duplicate field `url` at line 1 column 60"},
        ErrorCase{
            "member_names_are_case_sensitive",
            R"({"launcher":{"version":"1","platforms":{"k":{"URL":"a","sha256":"b","size":1}}}})",
            "missing field `url` at line 1 column 77"},
        ErrorCase{"payload_missing_digest_and_size",
                  R"({"launcher":{"version":"1","platforms":{"k":{"url":"a"}}}})",
                  "missing field `sha256` at line 1 column 55"},
        ErrorCase{
            "client_payload_missing_executable",
            R"({"client":{"version":"1","platforms":{"k":{"url":"a","sha256":"b","size":1}}}})",
            "missing field `executable` at line 1 column 75"},
        ErrorCase{"component_given_as_string", R"({"launcher":"0.2.0"})",
                  "invalid type: string \"0.2.0\", expected struct Component at line 1 column 19"},
        ErrorCase{
            "runtime_given_as_string", R"({"runtime":"9"})",
            "invalid type: string \"9\", expected struct RuntimeComponent at line 1 column 14"},
        ErrorCase{
            "manifest_given_as_string", R"("vornhold")",
            "invalid type: string \"vornhold\", expected struct Manifest at line 1 column 10"},
        ErrorCase{"platforms_given_as_array", R"({"launcher":{"platforms":[]}})",
                  "invalid type: sequence, expected a map at line 1 column 25"},
        ErrorCase{"manifest_array_of_four", R"([1,"vornhold","now",["1",{}]])",
                  "invalid length 4, expected struct Manifest with 6 elements at line 1 column 29"},
        ErrorCase{"manifest_array_of_seven", R"([1,"vornhold","now",["1",{}],["1",{}],null,0])",
                  "trailing characters at line 1 column 44"},
        ErrorCase{"manifest_array_with_trailing_comma",
                  R"([1,"vornhold","now",["1",{}],["1",{}],null,])",
                  "trailing comma at line 1 column 44"},
        ErrorCase{
            "client_payload_array_too_short",
            R"({"client":{"version":"1","platforms":{"k":["u","h",1]}}})",
            "invalid length 3, expected struct ClientPayload with 4 elements at line 1 column 53"},
        ErrorCase{"text_member_not_a_string", R"({"product":1})",
                  "invalid type: integer `1`, expected a string at line 1 column 12"},
        ErrorCase{"line_and_column_count_from_the_line_start",
                  "{\n  \"schema_version\": 1,\n  \"product\": 7\n}",
                  "invalid type: integer `7`, expected a string at line 3 column 14"}),
    [](const auto& info) { return info.param.name; });

// A fraction, an exponent or -0 makes the number floating point, which is refused by type; a
// negative integer, or one past 4294967295, is refused by value. A size past 18446744073709551615
// also becomes floating point, shown rounded as 18446744073709552000. The column is the number's
// last digit, as with 1.0 ending at column 21; for 01 it is the digit after the leading zero, at
// column 20.
INSTANTIATE_TEST_SUITE_P(
    Numbers, RejectsDocument,
    ::testing::Values(
        ErrorCase{"schema_version_with_fraction", R"({"schema_version":1.0})",
                  "invalid type: floating point `1`, expected u32 at line 1 column 21"},
        ErrorCase{"schema_version_negative", R"({"schema_version":-1})",
                  "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        ErrorCase{"schema_version_past_u32", R"({"schema_version":4294967296})",
                  "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        ErrorCase{"schema_version_minus_zero", R"({"schema_version":-0})",
                  "invalid type: floating point `-0`, expected u32 at line 1 column 20"},
        ErrorCase{"leading_zero", R"({"schema_version":01})", "invalid number at line 1 column 20"},
        ErrorCase{
            "size_past_u64",
            R"({"launcher":{"version":"1","platforms":{"k":{"url":"a","sha256":"b","size":18446744073709551616}}}})",
            "invalid type: floating point `18446744073709552000`, expected u64 at line 1 column "
            "95"},
        ErrorCase{
            "size_with_exponent",
            R"({"launcher":{"version":"1","platforms":{"k":{"url":"a","sha256":"b","size":1.5e3}}}})",
            "invalid type: floating point `1500`, expected u64 at line 1 column 80"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Document, RejectsDocument,
    ::testing::Values(
        ErrorCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ErrorCase{"anything_after_the_value", doc({kHead, kLauncher, kClient}) + "\n x",
                  "trailing characters at line 2 column 2"},
        ErrorCase{"unterminated", R"({"schema_version":1,"product":"vorn)",
                  "EOF while parsing a string at line 1 column 35"}),
    [](const auto& info) { return info.param.name; });

TEST(CloneManifest, CopyEqualsSourceAndOutlivesIt) {
  auto without_runtime = testing::valid_manifest();
  without_runtime.runtime.reset();
  without_runtime.launcher.platforms.clear();
  // Both a full manifest and one with no runtime and no launcher platforms are tried; source is an
  // element of the initializer list, so it survives owned.reset() and serves as the reference
  // afterwards.
  for (const auto& source : {testing::valid_manifest(), without_runtime}) {
    auto owned = std::make_unique<Manifest>(source);
    auto copy = clone_manifest(*owned);
    EXPECT_EQ(copy, *owned);
    // Once the source is freed, the copy must still compare equal to the original value.
    owned.reset();
    EXPECT_EQ(copy, source);
  }
}

TEST(ManifestFixture, DocumentOfTheValidManifestDecodesToIt) {
  // The fixture's document writer and the parser must agree, so tests that build documents with
  // manifest_json start from a manifest that decodes back unchanged.
  auto m = parse_manifest(testing::manifest_json(testing::valid_manifest()));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, testing::valid_manifest());
}

}  // namespace
}  // namespace vornhold::manifest
