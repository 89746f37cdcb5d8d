/*
 * Tests needs_update, which decides whether an offered version text should replace the installed
 * one. When there is no installed version, the answer is always yes. One leading lowercase "v" is
 * dropped and both texts are parsed as strict semantic versions. If both parse, the offered one is
 * an update only when it orders above the installed one, with build metadata breaking ties.
 * Otherwise the answer is whether the original texts differ. expect_cases is the shared driver for
 * every test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "manifest/version.hpp"

namespace vornhold::manifest {
namespace {

// One expectation: the offered text, the installed text or none, and whether an update is
// expected.
struct Case {
  std::string offered;
  std::optional<std::string> installed;
  bool update;
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    // needs_update takes an optional string_view, so the owned optional is re-wrapped. The view
    // points into c, which outlives the call.
    std::optional<std::string_view> installed;
    if (c.installed) installed = *c.installed;
    EXPECT_EQ(needs_update(c.offered, installed), c.update)
        << c.offered << " over " << c.installed.value_or("(none)");
  }
}

// "v1.4" over "1.4" is an update because neither parses and the fallback compares the unstripped
// texts. "V" and a second "v" are not dropped, so those texts never parse.
TEST(NeedsUpdate, PrefixAndFallbackToTextEquality) {
  expect_cases({
      {"1.4.0", std::nullopt, true},
      {"1.4.0", "1.4.0", false},
      {"v1.4.0", "1.4.0", false},
      {"1.4.0", "v1.4.0", false},
      {"V1.4.0", "1.4.0", true},
      {"V1.4.0", "V1.4.0", false},
      {"v1.4", "1.4", true},
      {"v1.4", "v1.4", false},
      {"1.4", std::nullopt, true},
      {"1.4.0", "1.4", true},
      {"vv1.0.0", "v1.0.0", true},
      {"vv1.0.0", "vv1.0.0", false},
      {"", std::nullopt, true},
      {"", "", false},
      {"v", "v", false},
  });
}

TEST(NeedsUpdate, OnlyStrictSemanticVersionsParse) {
  // Each offered text fails to parse, so against a valid installed version it is an update
  // (the texts differ), and against itself it is not.
  for (std::string bad : {"1.4.0 ", " 1.4.0", "01.4.0", "1.04.0", "1.4.00", "1.4.0.0", "1..0",
                          "1.4.0-", "1.4.0+", "1.4.0-rc..1", "1.4.0-01", "1.4.0+a..b", "1.4.0-r_c",
                          "1.4.0+b!", "18446744073709551616.0.0", "-1.0.0"}) {
    // The second case gives false only through text equality, since bad never parses.
    expect_cases({{bad, "99.0.0", true}, {bad, bad, false}});
  }
  // Valid texts parse: an older version is then no update.
  for (std::string good : {"18446744073709551615.0.0", "1.4.0-0", "1.4.0-rc-1.x", "1.4.0+007",
                           "1.4.0-alpha+build.01-x", "0.0.0"}) {
    // "0.0.0-0" is the lowest valid version, so false shows that good parsed. Had it failed to
    // parse, the differing texts would give true.
    expect_cases({{"0.0.0-0", good, false}});
  }
  expect_cases({{"99.0.0", " 1.4.0", true}});  // an installed text that does not parse
}

TEST(NeedsUpdate, Ordering) {
  // Cores compare as numbers (1.10 above 1.9), and a prerelease sorts below its release. Numeric
  // identifiers sort below alphanumeric ones and compare by value even past 64 bits. A longer
  // identifier list wins over its prefix, and other identifiers compare as text, so "rc" is below
  // "rc-1". Build metadata is ignored here because the prerelease already differs.
  expect_cases({
      {"1.4.0", "1.5.0", false},
      {"1.10.0", "1.9.0", true},
      {"2.0.0", "1.99.99", true},
      {"1.4.1", "1.4.0", true},
      {"2.0.0", "2.0.0-rc.1", true},
      {"2.0.0-rc.1", "2.0.0", false},
      {"2.0.0-beta.2", "2.0.0-beta.11", false},
      {"2.0.0-rc.1", "2.0.0-beta.11", true},
      {"2.0.0-alpha", "2.0.0-1", true},
      {"2.0.0-alpha.1", "2.0.0-alpha", true},
      {"2.0.0-alpha", "2.0.0-alpha.1", false},
      {"2.0.0-alpha.beta", "2.0.0-alpha.1", true},
      {"2.0.0-rc", "2.0.0-rc-1", false},
      {"2.0.0-100000000000000000000", "2.0.0-99999999999999999999", true},
      {"2.0.0-rc.1+9", "2.0.0-rc.2", false},
  });
}

TEST(NeedsUpdate, BuildMetadataBreaksTies) {
  // Metadata counts only when everything else ties, and any metadata ranks above none. All-digit
  // identifiers compare by value; at equal value the one with more digits ranks higher, so "01"
  // beats "1" and "00" beats "0". Other identifiers compare as text and rank above numeric ones,
  // and a longer list beats its prefix.
  expect_cases({
      {"1.4.0+2", "1.4.0+1", true},
      {"1.4.0+1", "1.4.0", true},
      {"1.4.0", "1.4.0+7", false},
      {"1.4.0+01", "1.4.0+1", true},
      {"1.4.0+1", "1.4.0+01", false},
      {"1.4.0+a", "1.4.0+10", true},
      {"1.4.0+10", "1.4.0+2", true},
      {"1.4.0+001", "1.4.0+2", false},
      {"1.4.0+00", "1.4.0+0", true},
      {"1.4.0+0", "1.4.0", true},
      {"1.4.0+1.0", "1.4.0+1", true},
      {"1.4.0+beta", "1.4.0+alpha", true},
      {"1.4.0+b", "1.4.0+b-1", false},
      {"1.4.0+5", "1.4.0+5", false},
      {"1.4.1", "1.4.0+999", true},
  });
}

}  // namespace
}  // namespace vornhold::manifest
