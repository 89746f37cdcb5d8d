/*
 * Tests the mint request side: the compact JSON body carrying the display name, and how the base
 * URL comes from VORNHOLD_MINT_URL or falls back to build::mint_origin. It also checks the
 * built-in HTTP client settings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build_settings.hpp"
#include "mint/mint_ticket.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::mint {
namespace {

TEST(MintRequestJson, IsCompact) {
  EXPECT_EQ(mint_request_json({"Ace"}), R"({"display_name":"Ace"})");
  EXPECT_EQ(mint_request_json({"Ace"}).size(), 22u);
  // Quotes and backslashes inside the name are escaped, and nothing else is added.
  EXPECT_EQ(mint_request_json({"a \"b\" \\"}), R"({"display_name":"a \"b\" \\"})");
}

// The whole value is trimmed at both ends, then trailing slashes are stripped once, with no second
// trim. So " / / " becomes "/ /" and then "/ ". An empty result, or a value that is not valid
// UTF-8, falls back to the built-in origin.
TEST(ResolveMintBaseUrl, TrimsThenStripsTrailingSlashes) {
  const std::string origin(build::mint_origin);
  struct Case {
    std::optional<std::string> value;
    std::string base;
  } cases[] = {
      {std::nullopt, origin},
      {"https://mint.test", "https://mint.test"},
      {" \t https://mint.test:8443/v1// \n", "https://mint.test:8443/v1"},
      {"\xe2\x80\x83https://mint.test/\xc2\xa0", "https://mint.test"},
      // Blanks before the slashes stay: only the ends of the whole value are trimmed.
      {"https://mint.test /", "https://mint.test "},
      {"", origin},
      {"  \t\n", origin},
      {"///", origin},
      {" / / ", "/ "},
      {"https://mint.test\xff", origin},
  };
  for (const auto& c : cases) {
    testing::EnvVar env("VORNHOLD_MINT_URL", c.value);
    EXPECT_EQ(resolve_mint_base_url(), c.base) << c.value.value_or("(unset)");
  }
}

TEST(MintSettings, BuiltInClientWaitsTwentySecondsInAll) {
  // Only a total timeout is set; there is no separate connect timeout and no root_certificates
  // value.
  const auto client = MintSettings::built_in().client;
  EXPECT_EQ(client.user_agent, "vornhold-launcher/0.1.9");
  EXPECT_EQ(client.total_timeout, std::chrono::seconds(20));
  EXPECT_EQ(client.connect_timeout, std::nullopt);
  EXPECT_EQ(client.root_certificates, std::nullopt);
}

}  // namespace
}  // namespace vornhold::mint
