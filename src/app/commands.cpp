#include "lib/app/commands.hpp"

#include <string>
#include <vector>

#include "download/download_client.hpp"
#include "lib/app/game_launch.hpp"
#include "lib/launcher_status.hpp"
#include "lib/player_status.hpp"
#include "manifest/update_check.hpp"
#include "platform/linux/client_installers.hpp"
#include "self_update/self_update.hpp"

namespace vornhold::lib::app {

namespace {

constexpr bool kTakesState = true;
constexpr bool kStateless = false;
constexpr bool kRequired = true;
constexpr bool kOptional = false;

Result<json::Value> get_status(CommandContext& context) {
  return status_json(status_snapshot(*context.state));
}

Result<json::Value> check_for_updates(CommandContext& context) {
  auto outcome = manifest::check_for_updates(*context.state);
  if (!outcome) return fail(outcome.error());
  return manifest::update_check_json(*outcome);
}

}  // namespace

std::span<const Command> command_table() {
  static const std::vector<Command> table = {
      Command{"get_status", kTakesState, {}, get_status},
      Command{"check_for_updates", kTakesState, {}, check_for_updates},
      Command{"download_client",
              kTakesState,
              {},
              [](CommandContext& c) {
                return download::download_client(*c.state, c.handle.get(),
                                                 platform::client_installers());
              }},
      Command{"apply_launcher_update", kTakesState, {}, self_update::apply_launcher_update_command},
      Command{"get_player_status", kStateless, {}, get_player_status_command},
      Command{"save_player_config",
              kStateless,
              {{"gameKey", kRequired}, {"displayName", kRequired}},
              save_player_config_command},
      Command{"launch_game",
              kStateless,
              {{"gameKey", kOptional}, {"displayName", kOptional}},
              launch_game_command},
  };
  return table;
}

}  // namespace vornhold::lib::app
