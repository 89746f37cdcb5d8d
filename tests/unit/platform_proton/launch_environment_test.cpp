/*
 * Tests the environment prepared for a Proton launch. filtered_path_entries splits PATH on colons
 * and drops entries containing "/.mount_". apply_proton_environment replaces PATH with the joined
 * result only when the value is valid UTF-8 and the join is not empty. It also removes each name
 * in removed_proton_variables, sets the compat data and client install paths as given, and sets
 * PROTON_ENABLE_WAYLAND to 0 unless it is already set. support::Environment keeps ordered
 * NAME=value entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/proton_env.hpp"
#include "support/process.hpp"

namespace vornhold::platform {
namespace {

// Empty entries are kept in place, so "" yields one empty entry and each leading, trailing or
// doubled colon yields another.
TEST(FilteredPathEntries, DropsMountEntriesAndKeepsEmptyOnes) {
  struct Case {
    std::string path;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"/tmp/.mount_abc/usr/bin:/usr/local/bin:/usr/bin", {"/usr/local/bin", "/usr/bin"}},
      {"/tmp/.mount_abc/bin", {}},
      {"", {""}},
      {":/usr/bin", {"", "/usr/bin"}},
      {"/usr/bin:", {"/usr/bin", ""}},
      {"/bin::/usr/bin", {"/bin", "", "/usr/bin"}},
      {"/a/.mount_x:/b/.mount_y", {}},
      // Only the exact text counts: no leading slash, or no underscore, is no mount entry.
      {".mount_x:/tmp/.mountx:/usr/bin", {".mount_x", "/tmp/.mountx", "/usr/bin"}},
  };
  for (const Case& c : cases) EXPECT_EQ(filtered_path_entries(c.path), c.kept) << c.path;
}

// Builds an Environment through set, so a later pair replaces an earlier one of the same name.
support::Environment with(const std::vector<std::pair<std::string, std::string>>& vars) {
  support::Environment env;
  for (const auto& [name, value] : vars) env.set(name, value);
  return env;
}

TEST(ApplyProtonEnvironment, PathIsFilteredOrLeftAlone) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/tmp/.mount_x/bin:/usr/bin", "/usr/bin"},
      {"/tmp/.mount_x/bin", "/tmp/.mount_x/bin"},  // filtered to nothing: the whole value stays
      {"", ""},                                    // one empty entry joins to nothing
      {"/bin::/usr/bin", "/bin::/usr/bin"},
      {"/tmp/.mount_x/bin:", "/tmp/.mount_x/bin:"},  // kept: one empty entry, which joins to ""
      {std::string("/tmp/.mount_x/bin:/opt/\xff"), std::string("/tmp/.mount_x/bin:/opt/\xff")},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    support::Environment env;
    if (c.path) env.set("PATH", *c.path);
    // The arguments are the compat data directory and the client directory, in that order.
    apply_proton_environment(env, "/data/compatdata", "/data/client");
    EXPECT_EQ(env.get("PATH"), c.expected) << c.path.value_or("(unset)");
  }
}

TEST(ApplyProtonEnvironment, RemovesPackagedImageVariablesAndSetsProtonPaths) {
  // STEAM_COMPAT_DATA_PATH starts with another value to show it gets overwritten.
  support::Environment env = with({{"HOME", "/home/p"}, {"STEAM_COMPAT_DATA_PATH", "/elsewhere"}});
  for (std::string_view name : removed_proton_variables) env.set(name, "from the image");
  apply_proton_environment(env, "data/compatdata", "data/client");

  for (std::string_view name : removed_proton_variables) EXPECT_FALSE(env.contains(name)) << name;
  EXPECT_EQ(env.get("HOME"), "/home/p");
  // Paths as built, relative ones included: never made absolute.
  EXPECT_EQ(env.get("STEAM_COMPAT_DATA_PATH"), "data/compatdata");
  EXPECT_EQ(env.get("STEAM_COMPAT_CLIENT_INSTALL_PATH"), "data/client");
  EXPECT_EQ(env.get("PROTON_ENABLE_WAYLAND"), "0");
}

TEST(ApplyProtonEnvironment, WaylandSettingOfThePlayerIsKept) {
  // Presence alone decides, so an empty or non-UTF-8 value is kept as is.
  for (std::string value : {"", "1", "\xfe"}) {
    support::Environment env = with({{"PROTON_ENABLE_WAYLAND", value}});
    apply_proton_environment(env, "c", "d");
    EXPECT_EQ(env.get("PROTON_ENABLE_WAYLAND"), value);
  }
}

// set replaces only the exact name and keeps its position, so "A" leaves "AB" alone, while a new
// name is appended. remove also matches whole names only.
TEST(Environment, SetReplacesEveryEntryOfTheName) {
  support::Environment env = with({{"A", "1"}, {"AB", "2"}});
  env.set("A", "3");
  env.set("C", "4");
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=3", "AB=2", "C=4"}));
  env.remove("AB");
  env.remove("A=");  // no name holds "=": nothing goes
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=3", "C=4"}));
}

}  // namespace
}  // namespace vornhold::platform
