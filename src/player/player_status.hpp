// The identity as the page sees it: whether a key is configured and the display name, never the
// key itself; and the two identity commands built on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/dispatcher.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::player {

struct PlayerStatus {
  bool key_configured = false;
  std::optional<std::string> display_name;  // none when there is no identity or its name is empty
  bool operator==(const PlayerStatus&) const = default;
};

json::Value player_status_json(const PlayerStatus& status);
// Compact: {"key_configured":true,"display_name":"Vex"}.
std::string serialize_player_status(const PlayerStatus& status);

// The saved identity's status; every failure reads as no identity.
PlayerStatus get_player_status();
// Saves the identity (the key as typed, the name as given) and gives its status.
Result<PlayerStatus> save_player_config(std::string_view game_key, std::string_view display_name);

// The command bodies of `get_player_status` and `save_player_config`.
Result<json::Value> get_player_status_command(lib::CommandContext& context);
Result<json::Value> save_player_config_command(lib::CommandContext& context);

}  // namespace vornhold::player
