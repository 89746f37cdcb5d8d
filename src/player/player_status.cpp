/*
 * Gives the page the saved identity without its key, and saves a new one: get_player_status reads
 * player.json in the data directory through load_player_config, and save_player_config writes
 * through write_player_config. The two command bodies wrap these and answer with the status as a
 * JSON object. The key only decides key_configured; it is never copied into a status.
 */
#include "player/player_status.hpp"

#include "lib/data_dir.hpp"
#include "player/player_config.hpp"
#include "support/text.hpp"

namespace vornhold::player {

json::Value player_status_json(const PlayerStatus& status) {
  return json::Object{
      {"key_configured", status.key_configured},
      {"display_name", status.display_name},
  };
}

std::string serialize_player_status(const PlayerStatus& status) {
  return json::write(player_status_json(status));
}

PlayerStatus get_player_status() {
  auto dir = lib::app_data_dir();
  // Every failure gives the default status: no key configured and no name.
  if (!dir) return {};
  auto config = load_player_config(*dir / "player.json");
  if (!config) return {};
  PlayerStatus status;
  // A key of only white space counts as not configured, although load_player_config can still
  // return it from an older file.
  status.key_configured = !text::trim(config->game_key).empty();
  // An empty name stays none, so the page cannot tell it from a missing one.
  if (!config->display_name.empty()) status.display_name = config->display_name;
  return status;
}

Result<PlayerStatus> save_player_config(std::string_view game_key, std::string_view display_name) {
  auto saved = write_player_config(game_key, display_name);
  if (!saved) return fail(saved.error());
  // True without reading back: write_player_config succeeds only after validate_game_key accepted
  // at least eight non-blank bytes.
  return PlayerStatus{true, saved->display_name};
}

// The context is unused; the status comes from disk on each call.
Result<json::Value> get_player_status_command(lib::CommandContext&) {
  return player_status_json(get_player_status());
}

Result<json::Value> save_player_config_command(lib::CommandContext& context) {
  // Both are required texts: the dispatcher has checked them before the body runs.
  auto status = save_player_config(context.args.text("gameKey").value_or(""),
                                   context.args.text("displayName").value_or(""));
  if (!status) return fail(status.error());
  return player_status_json(*status);
}

}  // namespace vornhold::player
