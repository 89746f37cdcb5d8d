/*
 * Tests that client_payload_for looks up the client entry by exact platform key and returns a
 * pointer into the manifest's own map. These tests expect that key to be "linux-x86_64", and a
 * missing key yields an error naming it.
 */
#include <gtest/gtest.h>

#include "manifest/payload.hpp"
#include "support/manifest_fixture.hpp"

namespace vornhold::manifest {
namespace {

TEST(ClientPayloadFor, ReturnsTheEntryOfThisPlatform) {
  auto m = testing::valid_manifest();
  m.client.platforms["windows-x86_64"] = {"w", testing::hex_digest(), 1, "w.exe"};
  auto payload = client_payload_for(m);
  ASSERT_TRUE(payload) << payload.error();
  // The check compares addresses, so the payload must point into m itself and not into a copy.
  EXPECT_EQ(*payload, &m.client.platforms.at("linux-x86_64"));
}

TEST(ClientPayloadFor, KeyMustMatchExactly) {
  // A change of case, blanks at either end or a hyphen in place of the underscore each miss, so
  // the key is never normalised.
  for (std::string key : {"LINUX-X86_64", "linux-x86_64 ", " linux-x86_64", "linux-x86-64"}) {
    auto m = testing::valid_manifest();
    auto entry = m.client.platforms.at("linux-x86_64");
    m.client.platforms = {{key, entry}};
    auto payload = client_payload_for(m);
    ASSERT_FALSE(payload) << key;
    EXPECT_EQ(payload.error(), "manifest has no client payload for platform 'linux-x86_64'");
  }
  auto empty = testing::valid_manifest();
  empty.client.platforms.clear();
  EXPECT_FALSE(client_payload_for(empty));
}

}  // namespace
}  // namespace vornhold::manifest
