/*
 * Builds the dispatcher's command table once, as a function-local static, and hands out a view of
 * it. Each entry pairs a command name with whether it uses the shared state, its named arguments,
 * each marked required or optional, and its body. The stateful bodies dereference the context's
 * state, and download_client also gets the context's handle as a raw pointer.
 */
#include "app/commands.hpp"

#include <string>
#include <vector>

#include "app/game_launch.hpp"
#include "download/download_client.hpp"
#include "lib/launcher_status.hpp"
#include "manifest/update_check.hpp"
#include "platform/linux/client_installers.hpp"
#include "platform/linux/client_tree.hpp"
#include "player/player_status.hpp"
#include "self_update/self_update.hpp"

namespace vornhold::app {

namespace {

// Named values for the Command fields, so each entry reads as state use and argument presence
// instead of bare booleans.
constexpr bool kTakesState = true;
constexpr bool kStateless = false;
constexpr bool kRequired = true;
constexpr bool kOptional = false;

Result<json::Value> get_status(lib::CommandContext& context) {
  return lib::status_json(lib::status_snapshot(*context.state));
}

Result<json::Value> check_for_updates(lib::CommandContext& context) {
  auto outcome = manifest::check_for_updates(*context.state, platform::client_tree_needs_repair);
  // A failed check becomes the command's failure; otherwise its outcome is turned into the JSON
  // reply.
  if (!outcome) return fail(outcome.error());
  return manifest::update_check_json(*outcome);
}

}  // namespace

std::span<const lib::Command> command_table() {
  static const std::vector<lib::Command> table = {
      lib::Command{"get_status", kTakesState, {}, get_status},
      lib::Command{"check_for_updates", kTakesState, {}, check_for_updates},
      lib::Command{"download_client",
                   kTakesState,
                   {},
                   [](lib::CommandContext& c) {
                     // The installers are built on each call and handed in from this layer, which
                     // links the platform modules.
                     return download::download_client(*c.state, c.handle.get(),
                                                      platform::client_installers());
                   }},
      lib::Command{
          "apply_launcher_update", kTakesState, {}, self_update::apply_launcher_update_command},
      lib::Command{"get_player_status", kStateless, {}, player::get_player_status_command},
      lib::Command{"save_player_config",
                   kStateless,
                   {{"gameKey", kRequired}, {"displayName", kRequired}},
                   player::save_player_config_command},
      lib::Command{"launch_game",
                   kStateless,
                   {{"gameKey", kOptional}, {"displayName", kOptional}},
                   launch_game_command},
  };
  return table;
}

}  // namespace vornhold::app
