/*
 * Tests the player-identity rules: the game-key and display-name checks as input-to-outcome
 * tables, the compact JSON form of the player status, and how reading and saving behave when the
 * data directory cannot be made or the identity is invalid. Each table pairs an input with either
 * the accepted value or the exact failure text, so any change to a message must be made here too.
 * Fixtures point VORNHOLD_DATA_DIR at a temporary tree before the code under test runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.hpp"
#include "player/player_config.hpp"
#include "player/player_status.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::player {
namespace {

// The prefix comes from the build settings, so this expected message follows whatever prefix the
// build is configured with.
const std::string kTooShort =
    "game key looks too short — paste the full " + std::string(build::game_key_prefix) + "… key";
const std::string kTooLong = "game key looks too long";
const std::string kBadChars = "game key contains whitespace or invalid characters";

// The cases show the order: white space, ASCII or Unicode, is trimmed first, then the trimmed
// length must be 8 to 256 bytes, and only then is each byte checked against printable ASCII. For
// example, 150 + 1 + 149 is 300 bytes, which fails on length before the inner space is ever looked
// at, and an all-blank key trims to nothing and so reads as too short.
TEST(GameKeyForm, LengthsAreCheckedBeforeCharacters) {
  struct Case {
    std::string key;
    Result<std::string> expected;
  } cases[] = {
      {"  vh_live_abc  ", "vh_live_abc"},
      {"\t\u00a0vh_live_abc\u2003\n", "vh_live_abc"},  // Unicode white space, not just ASCII
      {std::string(7, 'k'), fail(kTooShort)},
      {std::string(8, 'k'), std::string(8, 'k')},
      {std::string(256, 'k'), std::string(256, 'k')},
      {std::string(257, 'k'), fail(kTooLong)},
      {std::string(150, 'k') + " " + std::string(149, 'k'), fail(kTooLong)},
      {"   \t\n  ", fail(kTooShort)},
      {"", fail(kTooShort)},
      {"vh_live abc", fail(kBadChars)},
      {"vh_live_\x7f"
       "abc",
       fail(kBadChars)},
      {"vh_live_\x01"
       "abc",
       fail(kBadChars)},
      {"vh_live_ab\u00e9", fail(kBadChars)},
      {"!~vh_live", "!~vh_live"},  // the ends of the printable range pass
  };
  // The key is printed in quotes so that leading or trailing blanks show up in a failure report.
  for (const auto& c : cases)
    EXPECT_EQ(validate_game_key(c.key), c.expected) << '"' << c.key << '"';
}

TEST(DisplayNameForm, TheFirstBrokenRuleDecides) {
  const auto at_least = fail("display name must be at least 3 characters");
  const auto at_most = fail("display name must be at most 20 characters");
  const auto ends = fail("display name must start and end with a letter or number");
  const auto doubled = fail("display name cannot contain double spaces");
  const auto only = fail("display name may contain only ASCII letters, numbers, and single spaces");
  const auto reserved = fail("that display name is reserved");
  struct Case {
    std::string name;
    Result<std::string> expected;
  } cases[] = {
      {"Vex", "Vex"},
      {"Ace Pilot 7", "Ace Pilot 7"},
      {"admin1", "admin1"},
      {"Vx", at_least},
      {std::string(20, 'a'), std::string(20, 'a')},
      {std::string(21, 'a'), at_most},
      {" Vex", ends},
      {"Vex ", ends},
      {"Ace  Pilot", doubled},
      {"Ace_Pilot", only},
      {"A  b_c", doubled},  // the first offender wins
      {"A_b  c", only},
      {"A\tb", only},
      {"ADMIN", reserved},
      {"Administrator", reserved},
      {"sYsTeM", reserved},
      {"Server", reserved},
      {"moderator", reserved},
      {"\u00e9", at_least},          // one letter of two bytes
      {"\u00e9\u00e9\u00e9", ends},  // six bytes, not ASCII at either end
      {"a\u00e9b", only},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate_display_name(c.name), c.expected) << '"' << c.name << '"';
  }
}

// A default status writes display_name as JSON null, and quotes inside a name are escaped.
TEST(PlayerStatusJson, IsCompactWithNullForNoName) {
  EXPECT_EQ(serialize_player_status({}), R"({"key_configured":false,"display_name":null})");
  EXPECT_EQ(serialize_player_status({true, "Ace \"7\""}),
            R"({"key_configured":true,"display_name":"Ace \"7\""})");
}

// A data directory that cannot be created: nothing reaches the secret store.
class UnusableDataDir : public ::testing::Test {
 protected:
  vornhold::testing::TempDir tmp_;
  // This relies on tmp_ being declared above, because members are initialised in declaration order
  // and this path is built from tmp_.
  vornhold::testing::EnvVar data_dir_{"VORNHOLD_DATA_DIR", (tmp_ / "file" / "data").string()};
  // A regular file at tmp_/file makes the data directory tmp_/file/data impossible to create,
  // because its parent is not a directory.
  void SetUp() override { vornhold::testing::write_file(tmp_ / "file", "not a directory"); }
};

// An unusable directory yields the default status, with no key and no name, rather than an error.
TEST_F(UnusableDataDir, StatusReadsAsNoIdentity) { EXPECT_EQ(get_player_status(), PlayerStatus{}); }

TEST_F(UnusableDataDir, SaveReportsTheDirectoryBeforeTheKey) {
  // Both a well-formed key and a too-short one fail on the directory, which shows the directory is
  // created before the key is checked.
  for (const char* key : {"vh_live_abcdefgh", "short"}) {
    auto saved = save_player_config(key, "Vex");
    ASSERT_FALSE(saved) << key;
    EXPECT_TRUE(saved.error().starts_with("create app data dir: ")) << saved.error();
  }
}

class InvalidIdentity : public vornhold::testing::DataDirTest {};

TEST_F(InvalidIdentity, IsRefusedWithoutWritingAnything) {
  EXPECT_EQ(save_player_config("vh_live abcdefgh", "Vex"), fail(kBadChars));
  EXPECT_EQ(save_player_config("vh_live_abcdefgh", "Vex_"),
            fail("display name must start and end with a letter or number"));
  // The data directory is made on the way; the identity file is not.
  EXPECT_TRUE(std::filesystem::is_directory(data()));
  // The data directory exists after the refused saves, so validation happens after it is made but
  // before anything is written to player.json.
  EXPECT_FALSE(std::filesystem::exists(data() / "player.json"));
}

}  // namespace
}  // namespace vornhold::player
