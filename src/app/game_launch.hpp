// The last step of PLAY: choose the identity, mint a join ticket for it, save a newly typed one,
// check the client, the runtime and the prefix, and start the client through Proton. The command
// resolves once the game has run for a moment; the launcher never waits for it or stops it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/dispatcher.hpp"
#include "mint/mint_ticket.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::app {

// What the player typed; none for an absent or null argument, which counts as empty.
struct LaunchRequest {
  std::optional<std::string> game_key;
  std::optional<std::string> display_name;
};

// The path as the Windows client sees it through Proton's drive Z:, which maps the root of the
// file system: "Z:" and the absolute path with every "/" turned into "\".
std::string windows_path(const std::filesystem::path& path);

// "--realtime" PORT "--host" HOST "--ticket-hex" HEX; the expiry is not passed on.
std::vector<std::string> ticket_arguments(const mint::MintedTicket& ticket);

// Runs the launch; the first failure is the message. `mint` sets how the ticket request's client
// behaves (the launcher uses the built-in settings).
Result<void> launch_game(const LaunchRequest& request,
                         const mint::MintSettings& mint = mint::MintSettings::built_in());

// The command body of `launch_game`: replies null once the game runs.
Result<json::Value> launch_game_command(lib::CommandContext& context);

}  // namespace vornhold::app
