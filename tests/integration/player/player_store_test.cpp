// The identity against a real Secret Service: gnome-keyring on a private session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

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

constexpr const char* kSchema = "org.vornhold.Launcher.GameKey";
constexpr const char* kKey = "vh_live_0123456789abcdef";
const std::string kNameOnly = "{\n  \"display_name\": \"Vex\"\n}";

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PlayerStoreTest : public vornhold::testing::DataDirTest {
 protected:
  void SetUp() override { ASSERT_EQ(store_.start_error(), ""); }

  std::filesystem::path player_json() const { return data() / "player.json"; }
  std::vector<vornhold::testing::StoredSecret> entries() const { return store_.entries(kSchema); }

  vornhold::testing::PrivateSecretService store_;
};

TEST_F(PlayerStoreTest, SaveKeepsTheKeyInTheStoreAndTheNameInTheFile) {
  auto saved = save_player_config("  " + std::string(kKey) + "\t", "Vex");
  ASSERT_EQ(saved, (PlayerStatus{true, "Vex"}));
  EXPECT_EQ(serialize_player_status(*saved).find(kKey), std::string::npos);

  EXPECT_EQ(read_file(player_json()), kNameOnly);
  EXPECT_EQ(mode_of(player_json()), 0600);
  auto stored = entries();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, kKey);  // trimmed
  EXPECT_EQ(stored[0].attributes.at("data_dir"), data().string());
  EXPECT_NE(stored[0].label.find("Vornhold"), std::string::npos) << stored[0].label;
  EXPECT_NE(stored[0].label.find(data().string()), std::string::npos) << stored[0].label;
  EXPECT_EQ(stored[0].collection, store_.default_collection());

  EXPECT_EQ(get_player_status(), (PlayerStatus{true, "Vex"}));
  EXPECT_EQ(load_player_config(player_json()), (PlayerConfig{kKey, "Vex"}));
}

TEST_F(PlayerStoreTest, EachSaveReplacesTheEntryOfItsOwnDataDirectory) {
  ASSERT_TRUE(save_player_config(kKey, "Vex"));
  ASSERT_TRUE(save_player_config("vh_live_second_key", "Ace 7"));
  EXPECT_EQ(read_file(player_json()), "{\n  \"display_name\": \"Ace 7\"\n}");
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].secret, "vh_live_second_key");

  // Another data directory has an identity of its own; the first one keeps its key.
  vornhold::testing::TempDir other;
  {
    vornhold::testing::EnvVar elsewhere("VORNHOLD_DATA_DIR", other.path().string() + "/");
    EXPECT_EQ(get_player_status(), PlayerStatus{});
    ASSERT_TRUE(save_player_config("vh_live_other_key", "Vex"));
    EXPECT_EQ(load_game_key(other.path()), "vh_live_other_key");
  }
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(load_player_config(player_json()), (PlayerConfig{"vh_live_second_key", "Ace 7"}));
}

TEST_F(PlayerStoreTest, AWiderFileIsNarrowedAndAnEarlierKeyInItDropped) {
  write_file(player_json(), R"({"game_key":"vh_live_in_the_clear","display_name":"Old"})");
  ASSERT_EQ(::chmod(player_json().c_str(), 0644), 0);
  ASSERT_TRUE(save_player_config(kKey, "Vex"));
  EXPECT_EQ(mode_of(player_json()), 0600);
  EXPECT_EQ(read_file(player_json()), kNameOnly);
}

TEST_F(PlayerStoreTest, APlantedLinkIsReplacedNeverWrittenThrough) {
  const auto target = root() / "elsewhere.txt";
  const auto linked = root() / "hard-linked.txt";
  write_file(target, "keep me");
  write_file(linked, "keep me too");
  std::filesystem::create_directories(data());
  for (bool hard : {false, true}) {
    std::filesystem::remove(player_json());
    if (hard)
      std::filesystem::create_hard_link(linked, player_json());
    else
      std::filesystem::create_symlink(target, player_json());
    auto saved = save_player_config(kKey, "Vex");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_FALSE(std::filesystem::is_symlink(player_json()));
    EXPECT_EQ(read_file(player_json()), kNameOnly);
    EXPECT_EQ(mode_of(player_json()), 0600u);
  }
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(read_file(linked), "keep me too");
}

TEST_F(PlayerStoreTest, AFailedWriteKeepsTheSavedName) {
  ASSERT_TRUE(save_player_config(kKey, "Vex"));
  const std::string before = read_file(player_json());
  // A directory where the new file would be made stands in for a full disk: the write fails.
  std::filesystem::create_directory(player_json().string() + ".new-" + std::to_string(::getpid()));
  auto saved = save_player_config(kKey, "Ace");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "write player config: Is a directory (os error 21)");
  EXPECT_EQ(read_file(player_json()), before);
}

TEST_F(PlayerStoreTest, FilesOfAnEarlierLauncherAreReadAndTheirKeyMoved) {
  struct Case {
    const char* label;
    std::string file;
    PlayerStatus status;
    bool moved;  // the key went into the store and the file holds the name alone
  } cases[] = {
      {"both members",
       R"({"display_name":"Vex","game_key":"vh_live_earlier1"})",
       {true, "Vex"},
       true},
      {"the two-text array", R"(  ["vh_live_earlier1", "Vex"] )", {true, "Vex"}, true},
      {"other members ignored",
       R"({"theme":1,"game_key":"vh_live_earlier1","display_name":"Vex"})",
       {true, "Vex"},
       true},
      {"an empty key", R"({"game_key":"","display_name":"Vex"})", {false, "Vex"}, false},
      {"a blank key", R"({"game_key":"   ","display_name":"Vex"})", {false, "Vex"}, false},
      {"an empty name", R"({"game_key":"vh_live_earlier1","display_name":""})", {true, {}}, true},
      {"no key anywhere", R"({"display_name":"Vex"})", {}, false},
      {"a doubled member",
       R"({"display_name":"Vex","display_name":"Ace","game_key":"vh_live_e"})",
       {},
       false},
      {"no name", R"({"game_key":"vh_live_earlier1"})", {}, false},
      {"a name that is no text", R"({"game_key":"vh_live_earlier1","display_name":7})", {}, false},
      {"something after the object",
       R"({"game_key":"vh_live_earlier1","display_name":"Vex"}x)",
       {},
       false},
      {"not UTF-8", "{\"game_key\":\"vh_live_earlier1\",\"display_name\":\"V\xff\"}", {}, false},
      {"a three-text array", R"(["vh_live_earlier1","Vex","x"])", {}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case in a data directory of its own, so it has its own store entry.
    const auto dir = root() / ("case-" + std::to_string(++n));
    vornhold::testing::EnvVar data_dir("VORNHOLD_DATA_DIR", dir.string());
    write_file(dir / "player.json", c.file);
    EXPECT_EQ(get_player_status(), c.status);
    if (c.moved) {
      EXPECT_EQ(load_game_key(dir), "vh_live_earlier1");
      EXPECT_EQ(read_file(dir / "player.json").find("game_key"), std::string::npos);
      EXPECT_EQ(mode_of(dir / "player.json"), 0600);
      // Read again, from the store this time.
      EXPECT_EQ(get_player_status(), c.status);
    } else {
      EXPECT_EQ(read_file(dir / "player.json"), c.file);
      EXPECT_EQ(load_game_key(dir), std::nullopt);
    }
  }
}

// A planted giant is refused after 1 MiB, as an unreadable file is: no identity.
TEST_F(PlayerStoreTest, AFilePastOneMiBIsNoIdentity) {
  ASSERT_TRUE(save_player_config(kKey, "Vex"));
  const std::size_t limit = 1024 * 1024;
  for (std::size_t size : {limit, limit + 1}) {
    write_file(player_json(), kNameOnly + std::string(size - kNameOnly.size(), ' '));
    const PlayerStatus expected = size == limit ? PlayerStatus{true, "Vex"} : PlayerStatus{};
    EXPECT_EQ(get_player_status(), expected) << size;
  }
}

TEST_F(PlayerStoreTest, AMoveLeftHalfDoneIsFinished) {
  // The store took the key, but the file still holds it in the clear.
  ASSERT_TRUE(save_game_key(data(), "vh_live_earlier1"));
  write_file(player_json(), R"({"game_key":"vh_live_earlier1","display_name":"Vex"})");
  EXPECT_EQ(get_player_status(), (PlayerStatus{true, "Vex"}));
  EXPECT_EQ(read_file(player_json()), kNameOnly);

  // A different key in the file is an older one: the store's key wins, and the older key does
  // not stay in the clear either.
  write_file(player_json(), R"({"game_key":"vh_live_older_one","display_name":"Vex"})");
  EXPECT_EQ(load_player_config(player_json()), (PlayerConfig{"vh_live_earlier1", "Vex"}));
  EXPECT_EQ(read_file(player_json()), kNameOnly);
}

// A read that moves an earlier launcher's key, slowed down by the store, and a save made while it
// waits: the save is the last word, never undone by the move finishing after it.
TEST_F(PlayerStoreTest, ASaveDuringASlowMoveIsKept) {
  write_file(player_json(), R"({"game_key":"vh_live_earlier1","display_name":"Old"})");
  store_.pause_keyring();
  auto moving = std::async(std::launch::async, [] { return get_player_status(); });
  // Long enough for the read to be waiting on the store, on a busy machine too; were it not, the
  // save simply comes first and the outcome is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto saving = std::async(std::launch::async, [] { return save_player_config(kKey, "Vex"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  store_.resume_keyring();
  ASSERT_EQ(moving.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(saving.get(), (PlayerStatus{true, "Vex"}));
  (void)moving.get();

  EXPECT_EQ(load_game_key(data()), kKey);
  EXPECT_EQ(read_file(player_json()), kNameOnly);
  EXPECT_EQ(get_player_status(), (PlayerStatus{true, "Vex"}));
}

// A store that cannot take the key makes saving fail and leaves everything as it was.
TEST_F(PlayerStoreTest, ALockedStoreRefusesAndNothingChanges) {
  ASSERT_TRUE(save_player_config(kKey, "Vex"));
  ASSERT_TRUE(store_.lock_default_collection());
  // The desktop would ask for the password; here no prompt can appear, so the store stays locked.
  auto pending = std::async(std::launch::async, [] {
    return std::make_pair(save_player_config("vh_live_second_key", "Ace"), get_player_status());
  });
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  auto [saved, status] = pending.get();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("store game key in secret store: ")) << saved.error();
  EXPECT_EQ(saved.error().find("vh_live"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(player_json()), kNameOnly);
  EXPECT_EQ(status, PlayerStatus{});  // a locked store reads as no key
}

TEST_F(PlayerStoreTest, AStoreThatWentAwayReadsAsNoKey) {
  ASSERT_TRUE(save_player_config(kKey, "Vex"));
  store_.stop_keyring();
  EXPECT_EQ(get_player_status(), PlayerStatus{});
  auto saved = save_player_config(kKey, "Ace");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("store game key in secret store: ")) << saved.error();
  EXPECT_EQ(read_file(player_json()), kNameOnly);
}

}  // namespace
}  // namespace vornhold::player
