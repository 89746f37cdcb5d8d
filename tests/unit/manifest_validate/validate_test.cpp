/*
 * Tests the checks that a decoded manifest must pass. validate_manifest applies its rules in a
 * fixed order and reports only the first one that fails, so each case breaks a later rule together
 * with an earlier one to show which wins. The order shown is schema_version, product, the version
 * fields, generated_at, each launcher platform's digest, size and url, the same for each client
 * platform, then every client executable, and last the runtime's version and each runtime
 * platform's digest, size, url and install_dir. validate_sha256 and validate_install_dir are also
 * checked on their own. One test shows a NUL decoded from a JSON escape reaching validation.
 */
#include "manifest/validate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/manifest_fixture.hpp"

namespace vornhold::manifest {
namespace {

using testing::hex_digest;

// operator[] inserts a default payload when the platform key is absent, and runtime_entry
// dereferences runtime, so it needs a manifest that still has one.
PlatformPayload& launcher_entry(Manifest& m) { return m.launcher.platforms["linux-x86_64"]; }
ClientPayload& client_entry(Manifest& m) { return m.client.platforms["linux-x86_64"]; }
RuntimePayload& runtime_entry(Manifest& m) { return m.runtime->platforms["linux-x86_64"]; }

struct RuleCase {
  std::string name;
  std::function<void(Manifest&)> change;
  std::string message;  // empty: the manifest passes
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ValidateManifest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ValidateManifest, FirstFailingRuleWins) {
  auto m = testing::valid_manifest();
  GetParam().change(m);
  auto result = validate_manifest(m);
  if (GetParam().message.empty()) {
    EXPECT_TRUE(result) << result.error();
  } else {
    // ASSERT_FALSE stops the case before error() is read on a passing result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), GetParam().message);
  }
}

// Breaks every rule at once; cases undo the earlier breaks to reach a later rule.
void break_everything(Manifest& m) {
  m.schema_version = 2;
  m.product = "other";
  m.launcher.version = m.client.version = m.generated_at = "";
  // The digest XYZ is three characters long, so it fails on length before its characters or case
  // are looked at.
  launcher_entry(m) = {"", "XYZ", 0};
  client_entry(m) = {"", "XYZ", 0, ""};
  m.runtime->version = "";
  runtime_entry(m) = {"", "XYZ", 0, ""};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ValidateManifest,
    ::testing::Values(
        RuleCase{"valid", [](Manifest&) {}, ""},
        RuleCase{"schema_before_everything", break_everything,
                 "unsupported manifest schema_version 2 (want 1)"},
        RuleCase{"schema_zero", [](Manifest& m) { m.schema_version = 0; },
                 "unsupported manifest schema_version 0 (want 1)"},
        RuleCase{"product_case_differs", [](Manifest& m) { m.product = "Vornhold"; },
                 "unexpected product \"Vornhold\""},
        RuleCase{"product_not_trimmed", [](Manifest& m) { m.product = "vornhold "; },
                 "unexpected product \"vornhold \""},
        RuleCase{"product_quoted_with_escapes", [](Manifest& m) { m.product = "v\"\\\t\n"; },
                 R"(unexpected product "v\"\\\t\n")"},
        RuleCase{"launcher_version_and_generated_at_empty",
                 [](Manifest& m) { m.launcher.version = m.generated_at = ""; },
                 "manifest missing required version fields"},
        RuleCase{"client_version_empty", [](Manifest& m) { m.client.version = ""; },
                 "manifest missing required version fields"},
        RuleCase{"generated_at_empty",
                 [](Manifest& m) {
                   m.generated_at = "";
                   launcher_entry(m).size = 0;
                 },
                 "manifest missing generated_at"},
        RuleCase{"launcher_digest_before_size",
                 [](Manifest& m) {
                   // hex_digest() supplies 64 valid characters here, so dropping one leaves 63,
                   // and the length message reports that count.
                   launcher_entry(m) = {"", hex_digest().substr(1), 0};
                 },
                 "launcher.linux-x86_64: sha256 must be 64 hex chars, got 63"},
        RuleCase{"launcher_size_before_client_executable",
                 [](Manifest& m) {
                   launcher_entry(m).size = 0;
                   client_entry(m).executable = "";
                 },
                 "launcher.linux-x86_64: size must be > 0"},
        RuleCase{"launcher_url_before_client_digest",
                 [](Manifest& m) {
                   launcher_entry(m).url = "";
                   client_entry(m).sha256 = "";
                 },
                 "launcher.linux-x86_64: url required"},
        RuleCase{"client_digest_before_url",
                 [](Manifest& m) {
                   // Putting g at index 10 keeps the length at 64, so the character rule is the
                   // one reached, before the empty url.
                   client_entry(m).sha256 = hex_digest().replace(10, 1, "g");
                   client_entry(m).url = "";
                 },
                 "client.linux-x86_64: sha256 must be hexadecimal"},
        RuleCase{"client_size", [](Manifest& m) { client_entry(m).size = 0; },
                 "client.linux-x86_64: size must be > 0"},
        RuleCase{"client_url_before_any_executable",
                 [](Manifest& m) {
                   client_entry(m).executable = "";
                   // windows-x86_64 has a valid digest and size, so its missing url is reported
                   // ahead of linux-x86_64's empty executable.
                   m.client.platforms["windows-x86_64"] = {"", hex_digest(), 1, "x.exe"};
                 },
                 "client.windows-x86_64: url required"},
        RuleCase{"client_executable_before_runtime",
                 [](Manifest& m) {
                   // An empty executable is reported before the runtime's empty version.
                   client_entry(m).executable = "";
                   m.runtime->version = "";
                 },
                 "client.linux-x86_64: executable required"},
        RuleCase{
            "client_executable_with_nul",
            [](Manifest& m) { client_entry(m).executable = std::string("..\0x", 4); },
            R"(client.linux-x86_64: executable must not contain control characters, got "..\0x")"},
        RuleCase{
            "client_executable_with_line_feed",
            [](Manifest& m) { client_entry(m).executable = "bin/Game\n.exe"; },
            R"(client.linux-x86_64: executable must not contain control characters, got "bin/Game\n.exe")"},
        RuleCase{
            "client_executable_with_c1_control",
            [](Manifest& m) { client_entry(m).executable = "Game\xc2\x85.exe"; },
            R"(client.linux-x86_64: executable must not contain control characters, got "Game\u{85}.exe")"},
        RuleCase{
            "client_executable_with_delete",
            [](Manifest& m) { client_entry(m).executable = "Game.exe\x7f"; },
            R"(client.linux-x86_64: executable must not contain control characters, got "Game.exe\u{7f}")"},
        RuleCase{"runtime_install_dir_with_nul",
                 [](Manifest& m) { runtime_entry(m).install_dir = std::string("..\0", 3); },
                 R"(runtime.linux-x86_64: install_dir must be a plain directory name, got "..\0")"},
        RuleCase{"platform_key_written_as_is",
                 [](Manifest& m) {
                   // The platform key goes into the message exactly as stored, quotes included,
                   // with no escaping, unlike the quoted values.
                   m.client.platforms["Linux \"x\""] = {"u", "", 1, "x.exe"};
                 },
                 "client.Linux \"x\": sha256 must be 64 hex chars, got 0"},
        RuleCase{"runtime_version_before_entries",
                 [](Manifest& m) {
                   m.runtime->version = "";
                   // An empty runtime version is reported before any runtime platform entry is
                   // examined.
                   runtime_entry(m).size = 0;
                 },
                 "runtime: version required"},
        RuleCase{"runtime_digest_case",
                 [](Manifest& m) {
                   // Sixty-four uppercase A characters are hexadecimal and of the right length, so
                   // only the case rule fails, and it comes before the empty url.
                   runtime_entry(m).sha256 = std::string(64, 'A');
                   runtime_entry(m).url = "";
                 },
                 "runtime.linux-x86_64: sha256 must be lowercase hex"},
        RuleCase{"runtime_size_before_url",
                 [](Manifest& m) {
                   runtime_entry(m).size = 0;
                   runtime_entry(m).url = "";
                 },
                 "runtime.linux-x86_64: size must be > 0"},
        RuleCase{"runtime_url_before_install_dir",
                 [](Manifest& m) {
                   // url comes before install_dir, which is the last check for each runtime
                   // platform.
                   runtime_entry(m).url = "";
                   runtime_entry(m).install_dir = "";
                 },
                 "runtime.linux-x86_64: url required"},
        RuleCase{"runtime_install_dir_empty",
                 [](Manifest& m) { runtime_entry(m).install_dir = ""; },
                 "runtime.linux-x86_64: install_dir required"},
        RuleCase{
            "runtime_install_dir_with_backslash",
            [](Manifest& m) { runtime_entry(m).install_dir = "proton\\9"; },
            R"(runtime.linux-x86_64: install_dir must be a plain directory name, got "proton\\9")"}),
    [](const auto& info) { return info.param.name; });

// An absent runtime is not checked at all, even when its version was emptied before removal. Empty
// platform maps pass for every section. Versions, generated_at and url texts have no format rule.
// A size may be UINT64_MAX, and an executable of . or one with non-ASCII text outside the control
// ranges passes.
INSTANTIATE_TEST_SUITE_P(
    Passes, ValidateManifest,
    ::testing::Values(
        RuleCase{"runtime_absent", [](Manifest& m) { m.runtime.reset(); }, ""},
        RuleCase{"runtime_absent_skips_its_checks",
                 [](Manifest& m) {
                   m.runtime->version = "";
                   m.runtime.reset();
                 },
                 ""},
        RuleCase{"runtime_with_empty_platforms", [](Manifest& m) { m.runtime->platforms.clear(); },
                 ""},
        RuleCase{"launcher_and_client_without_platforms",
                 [](Manifest& m) {
                   m.launcher.platforms.clear();
                   m.client.platforms.clear();
                 },
                 ""},
        RuleCase{"values_without_rules",
                 [](Manifest& m) {
                   m.launcher.version = "not a version";
                   m.generated_at = "yesterday";
                   m.client.platforms[""] = {"not a url", hex_digest('0'), UINT64_MAX, "."};
                   m.client.platforms["other"] = {"u", hex_digest(), 1, "Caf\xc3\xa9 \xc2\xa0.exe"};
                   // Erasing linux-x86_64 shows that no particular platform key is required.
                   m.client.platforms.erase("linux-x86_64");
                 },
                 ""}),
    [](const auto& info) { return info.param.name; });

// A JSON escape is how a NUL gets into a signed document; the reader keeps it in the text.
TEST(ValidateManifestDocument, EscapedNulInTheExecutableIsRefused) {
  auto m = testing::valid_manifest();
  // MARK is a placeholder text that can be found and replaced in the serialized document.
  client_entry(m).executable = "MARK";
  std::string document = testing::manifest_json(m);
  // The replacement inserts the escape as text; the ASSERT below shows the reader turns it into a
  // real NUL, giving the four characters '.', '.', NUL, 'x'.
  document.replace(document.find("MARK"), 4, "..\\u0000x");
  auto parsed = parse_manifest(document);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(client_entry(*parsed).executable, std::string("..\0x", 4));
  EXPECT_EQ(
      validate_manifest(*parsed),
      fail(R"(client.linux-x86_64: executable must not contain control characters, got "..\0x")"));
}

struct TextCase {
  std::string value;
  std::string message;  // empty: passes
};

// Shared check for single-rule cases; a failed ASSERT_FALSE returns from this helper only, so the
// caller's loop goes on to the next case.
void expect_rule(const Result<void>& result, const TextCase& c) {
  if (c.message.empty()) {
    EXPECT_TRUE(result) << c.value << ": " << result.error();
  } else {
    ASSERT_FALSE(result) << c.value;
    EXPECT_EQ(result.error(), c.message) << c.value;
  }
}

TEST(ValidateSha256, LengthThenCharactersThenCase) {
  // The length rule counts bytes: é is two bytes, so 62 hex digits plus é is 64 long and fails as
  // non-hex, while 63 plus é is 65 long and fails on length. Characters are checked before case,
  // so g or a space fails as non-hex, while F or B fails only as uppercase.
  const TextCase cases[] = {
      {hex_digest('0').replace(0, 16, "0123456789abcdef"), ""},
      {hex_digest().substr(1), "sha256 must be 64 hex chars, got 63"},
      {hex_digest() + "a", "sha256 must be 64 hex chars, got 65"},
      {"", "sha256 must be 64 hex chars, got 0"},
      {hex_digest().substr(2) + "\xC3\xA9", "sha256 must be hexadecimal"},
      {hex_digest().substr(1) + "\xC3\xA9", "sha256 must be 64 hex chars, got 65"},
      {hex_digest().replace(63, 1, "g"), "sha256 must be hexadecimal"},
      {hex_digest().replace(0, 1, " "), "sha256 must be hexadecimal"},
      {std::string(64, 'F'), "sha256 must be lowercase hex"},
      {hex_digest().replace(5, 1, "B"), "sha256 must be lowercase hex"},
  };
  for (const auto& c : cases) expect_rule(validate_sha256(c.value), c);
}

TEST(ValidateInstallDir, PlainNamesOnly) {
  // A plain name is any non-empty text other than . or .. with no slash, backslash or control
  // character. Other dot patterns, a lone space and non-ASCII letters such as é pass. A NUL is
  // caught even when the text before it would be a valid name.
  const TextCase cases[] = {
      {"proton-9", ""},
      {"...", ""},
      {" ", ""},
      {".proton", ""},
      {"", "install_dir required"},
      {".", R"(install_dir must be a plain directory name, got ".")"},
      {"..", R"(install_dir must be a plain directory name, got "..")"},
      {"a/b", R"(install_dir must be a plain directory name, got "a/b")"},
      {"/", R"(install_dir must be a plain directory name, got "/")"},
      {"proton-9/", R"(install_dir must be a plain directory name, got "proton-9/")"},
      {"..\\x", R"(install_dir must be a plain directory name, got "..\\x")"},
      {std::string("..\0", 3), R"(install_dir must be a plain directory name, got "..\0")"},
      {std::string("proton\0", 7), R"(install_dir must be a plain directory name, got "proton\0")"},
      {"proton\t9", R"(install_dir must be a plain directory name, got "proton\t9")"},
      {"proton\x1b", R"(install_dir must be a plain directory name, got "proton\u{1b}")"},
      {"proton\xc2\x9f", R"(install_dir must be a plain directory name, got "proton\u{9f}")"},
      {"proton-\xc3\xa9", ""},
  };
  for (const auto& c : cases) expect_rule(validate_install_dir(c.value), c);
}

}  // namespace
}  // namespace vornhold::manifest
