// The identity on a session bus where no Secret Service runs at all.
#include <gtest/gtest.h>

#include <string>

#include "player/player_config.hpp"
#include "player/player_key_store.hpp"
#include "player/player_status.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::player {
namespace {

using vornhold::testing::read_file;
using vornhold::testing::write_file;

class NoSecretServiceTest : public vornhold::testing::DataDirTest {
 protected:
  // Fails the test at once if the private bus could not be started, so later checks do not report
  // a missing bus as a wrong result.
  void SetUp() override { ASSERT_EQ(bus_.start_error(), ""); }
  std::filesystem::path player_json() const { return data() / "player.json"; }

  // The bus runs, but no keyring is started on it, so every call that needs a Secret Service finds
  // none.
  vornhold::testing::PrivateSecretService bus_{
      vornhold::testing::PrivateSecretService::Keyring::absent};
};

TEST_F(NoSecretServiceTest, SavingFailsAndLeavesTheFileAsItWas) {
  const std::string earlier = "{\n  \"display_name\": \"Old\"\n}";
  write_file(player_json(), earlier);
  auto saved = save_player_config("vh_live_0123456789", "Vex");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("store game key in secret store: ")) << saved.error();
  // A reason must follow the prefix; the prefix alone does not pass.
  EXPECT_GT(saved.error().size(), std::string("store game key in secret store: ").size());
  // The error text must not carry the key it was asked to store.
  EXPECT_EQ(saved.error().find("vh_live"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(player_json()), earlier);
  // The lower-level store call fails on its own too, not only the combined save.
  EXPECT_FALSE(save_game_key(data(), "vh_live_0123456789"));
}

TEST_F(NoSecretServiceTest, ReadingCountsAsNoKeyUnlessTheFileStillHasOne) {
  write_file(player_json(), R"({"display_name":"Vex"})");
  // With no key in the file and no store to ask, the name alone gives the empty status.
  EXPECT_EQ(get_player_status(), PlayerStatus{});

  // An earlier launcher's file stays readable, and keeps its key until a store takes it.
  const std::string earlier = R"({"game_key":"vh_live_earlier1","display_name":"Vex"})";
  write_file(player_json(), earlier);
  EXPECT_EQ(get_player_status(), (PlayerStatus{true, "Vex"}));
  EXPECT_EQ(load_player_config(player_json()), (PlayerConfig{"vh_live_earlier1", "Vex"}));
  // The file is left byte for byte as written, since its key has nowhere to move.
  EXPECT_EQ(read_file(player_json()), earlier);
}

}  // namespace
}  // namespace vornhold::player
