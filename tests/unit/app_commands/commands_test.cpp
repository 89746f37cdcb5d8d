#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

#include "build_settings.hpp"
#include "lib/app_state.hpp"
#include "lib/version_file.hpp"
#include "support/command_calls.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/download_events.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::app {
namespace {

using testing::call;
using testing::write_file;

class CommandTableTest : public testing::DataDirTest {
 protected:
  lib::CommandHandler handler_for(lib::AppState& state) {
    // The shell always hands the commands a handle; the download needs one for its events.
    return lib::command_dispatcher(command_table(), state,
                                   std::make_shared<vornhold::testing::EventRecorder>());
  }
};

TEST_F(CommandTableTest, NearMissNamesAreNotHandled) {
  lib::AppState state(std::nullopt);
  auto handler = handler_for(state);
  for (const char* name : {"Get_status", "get_status ", "get_stat", "getStatus", "launch-game"}) {
    auto pending = call(handler, name);
    EXPECT_FALSE(pending.handled) << '"' << name << '"';
    EXPECT_THROW(pending.reply.get(), std::future_error) << '"' << name << '"';
  }
}

TEST_F(CommandTableTest, GetStatusRepliesWithTheRecord) {
  const char* first_start =
      R"({"launcher_version":"0.1.9","build_version":"0.1.9","manifest_version":null,)"
      R"("installed_client_version":null,"last_check":null,"generated_at":null,"playable":false})";
  lib::AppState fresh(lib::read_installed_version());
  auto handler = handler_for(fresh);
  EXPECT_EQ(call(handler, "get_status").wait(), first_start);
  EXPECT_EQ(call(handler, "get_status", R"({"state":5})").wait(), first_start);

  install_client();
  install_runtime("proton-9.0");
  write_file(client() / "version.txt", "1.0.0\n");
  lib::AppState installed(lib::read_installed_version());
  EXPECT_EQ(call(handler_for(installed), "get_status").wait(),
            R"({"launcher_version":"0.1.9","build_version":"0.1.9","manifest_version":null,)"
            R"("installed_client_version":"1.0.0","last_check":null,"generated_at":null,)"
            R"("playable":true})");
}

TEST_F(CommandTableTest, GetStatusAnswersWithAPoisonedRecord) {
  lib::AppState state("1.0.0");
  try {
    auto status = state.status.lock();
    status->last_check = "half";
    throw std::runtime_error("failed mid-update");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call(handler_for(state), "get_status").wait(),
            R"({"launcher_version":"0.1.9","build_version":"0.1.9","manifest_version":null,)"
            R"("installed_client_version":null,"last_check":null,"generated_at":null,)"
            R"("playable":false})");
}

TEST_F(CommandTableTest, LaterCommandsAreDispatchedWithTheirArguments) {
  struct Case {
    const char* name;
    const char* args;
    Result<std::string> reply;
  } cases[] = {
      // The real update check: with an unusable manifest URL it fails before any request.
      {"check_for_updates", "{}", fail("manifest fetch failed: builder error")},
      // The real client download: it needs the manifest first, which it cannot fetch here.
      {"download_client", "{}", fail("manifest fetch failed: builder error")},
      // The real self-update: it needs the manifest first, and fails the same way.
      {"apply_launcher_update", "{}", fail("manifest fetch failed: builder error")},
      // No identity saved yet: the store is not asked.
      {"get_player_status", "{}", R"({"key_configured":false,"display_name":null})"},
      // A key refused by its form never reaches the store.
      {"save_player_config", R"({"gameKey":"k","displayName":"Vex"})",
       fail("game key looks too short — paste the full " + std::string(build::game_key_prefix) +
            "… key")},
      {"save_player_config", R"({"gameKey":"k"})",
       fail("invalid args `displayName` for command `save_player_config`: "
            "command save_player_config missing required key displayName")},
      {"save_player_config", R"({"gameKey":5,"displayName":"Vex"})",
       fail("invalid args `gameKey` for command `save_player_config`: "
            "invalid type: integer `5`, expected a string")},
      // No identity and no client: the launch stops at the client check.
      {"launch_game", "{}", fail("no client installed — run an update first")},
      {"launch_game", R"({"gameKey":null,"displayName":null})",
       fail("no client installed — run an update first")},
      {"launch_game", R"({"gameKey":1})",
       fail("invalid args `gameKey` for command `launch_game`: "
            "invalid type: integer `1`, expected a string")},
  };
  vornhold::testing::EnvVar no_manifest_url("VORNHOLD_MANIFEST_URL", "");
  lib::AppState state(std::nullopt);
  auto handler = handler_for(state);
  for (const auto& c : cases) {
    auto pending = call(handler, c.name, c.args);
    ASSERT_TRUE(pending.handled) << c.name;
    EXPECT_EQ(pending.wait(), c.reply) << c.name << " " << c.args;
  }
}

}  // namespace
}  // namespace vornhold::app
