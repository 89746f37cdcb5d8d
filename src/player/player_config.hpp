// The player identity: a game key, kept in the desktop's secret store, and a display name, kept in
// "player.json" in the data directory. The key never leaves the backend towards the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::player {

struct PlayerConfig {
  std::string game_key;
  std::string display_name;
  bool operator==(const PlayerConfig&) const = default;
};

// The key trimmed of white space, or the message that says what is wrong with its form.
Result<std::string> validate_game_key(std::string_view key);
// The name unchanged (never trimmed), or the message of the first rule it breaks.
Result<std::string> validate_display_name(std::string_view name);

// The saved identity from `player_json` and the store; none on any failure. A key that an earlier
// launcher left in the file is moved into the store on the way.
std::optional<PlayerConfig> load_player_config(const std::filesystem::path& player_json);

// Validates both, stores the trimmed key, rewrites player.json with the name alone (0600) and
// gives the saved identity, or the first failure's message.
Result<PlayerConfig> write_player_config(std::string_view key, std::string_view display_name);

}  // namespace vornhold::player
