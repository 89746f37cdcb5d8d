#include "app/game_launch.hpp"

#include <algorithm>
#include <utility>

#include "lib/data_dir.hpp"
#include "lib/installed_tree.hpp"
#include "platform/linux/client_tree.hpp"
#include "platform/linux/compatdata.hpp"
#include "platform/linux/proton_env.hpp"
#include "platform/linux/proton_log.hpp"
#include "platform/linux/proton_watch.hpp"
#include "player/player_config.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace vornhold::app {

namespace {

struct Identity {
  player::PlayerConfig config;
  bool typed = false;  // typed with this launch, not yet saved
};

// The typed key and name when both are filled in, the saved identity when no key was typed, and
// none otherwise. A name typed without a key is ignored.
Result<std::optional<Identity>> choose_identity(const LaunchRequest& request,
                                                const std::filesystem::path& player_json) {
  const std::string typed_key = request.game_key.value_or("");
  const std::string typed_name = request.display_name.value_or("");
  std::string_view key = text::trim(typed_key);
  std::string_view name = text::trim(typed_name);
  if (!key.empty()) {
    if (name.empty()) return fail("enter both the game key and a callsign, or leave both blank");
    auto valid_key = player::validate_game_key(key);
    if (!valid_key) return fail(valid_key.error());
    auto valid_name = player::validate_display_name(name);
    if (!valid_name) return fail(valid_name.error());
    return Identity{{std::move(*valid_key), std::move(*valid_name)}, true};
  }
  auto saved = player::load_player_config(player_json);
  // A saved identity counts only whole; it is then used exactly as stored.
  if (!saved || text::trim(saved->game_key).empty() || text::trim(saved->display_name).empty()) {
    return std::optional<Identity>();
  }
  return Identity{std::move(*saved), false};
}

// The Proton program of the runtime to start the game with.
Result<std::filesystem::path> proton_program() {
  auto runtime = lib::find_proton_runtime();
  if (!runtime) {
    return fail("Proton runtime not installed — run CHECK FOR UPDATES once online, then PLAY");
  }
  std::filesystem::path proton = *runtime / "proton";
  auto status = support::file_status(proton);
  if (!status || !status->is_regular()) {
    return fail("Proton runtime broken (missing " + support::path_text(proton) +
                ") — run CHECK FOR UPDATES to reinstall");
  }
  return proton;
}

// Starts the game through Proton with its output in proton.log and watches it for a moment.
Result<void> start_game(const std::filesystem::path& proton, std::vector<std::string> args) {
  auto command = platform::proton_command(proton);
  if (!command) return fail(command.error());
  command->args = std::move(args);
  auto log = platform::create_log_file(platform::game_log_name);
  if (!log) return fail(log.error());
  auto log_again = support::duplicate_fd(log->get());
  if (!log_again) return fail(platform::clone_log_error(log_again.error()));
  command->stdin_stream = support::Stdio::null_device();
  command->stdout_stream = support::Stdio::descriptor(log->get());
  command->stderr_stream = support::Stdio::descriptor(log_again->get());
  auto child = support::spawn(*command);
  if (!child) return fail(platform::launch_failed_error(child.error()));
  if (auto watched = platform::watch_early_exit(*child); !watched) return fail(watched.error());
  // The game runs on by itself; the child handle reaps it whenever it ends.
  return {};
}

}  // namespace

std::string windows_path(const std::filesystem::path& path) {
  // Proton starts in the launcher's working directory, but "Z:" with a relative path would be
  // taken from the drive's root: a relative data directory must still name the right file.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  std::string text = "Z:" + support::path_text(ec ? path : absolute);
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::vector<std::string> ticket_arguments(const mint::MintedTicket& ticket) {
  return {"--realtime",     std::to_string(ticket.port), "--host", ticket.host, "--ticket-hex",
          ticket.ticket_hex};
}

Result<void> launch_game(const LaunchRequest& request, const mint::MintSettings& mint) {
  auto dir = lib::app_data_dir();
  if (!dir) return fail(dir.error());
  auto identity = choose_identity(request, *dir / "player.json");
  if (!identity) return fail(identity.error());

  // The ticket and the save of a typed identity come before any check of the installed files, so
  // a new identity is kept even when the client then needs setting up.
  std::optional<mint::MintedTicket> ticket;
  if (*identity) {
    const player::PlayerConfig& player = (*identity)->config;
    auto minted = mint::mint_ticket(player.game_key, player.display_name, mint);
    if (!minted) return fail(minted.error());
    ticket = std::move(*minted);
    if ((*identity)->typed) {
      auto saved = player::write_player_config(player.game_key, player.display_name);
      if (!saved) return fail(saved.error());
    }
  }

  if (platform::client_tree_needs_repair()) {
    return fail("client files are incomplete — press CHECK FOR UPDATES while online");
  }
  auto executable = lib::installed_client_executable();
  if (!executable) return fail(executable.error());
  std::vector<std::string> args = {"run", windows_path(*executable)};
  if (ticket) {
    for (auto& arg : ticket_arguments(*ticket)) args.push_back(std::move(arg));
  }
  auto proton = proton_program();
  if (!proton) return fail(proton.error());
  if (!platform::prefix_ready()) {
    return fail("Proton prefix is not ready — press PLAY again to finish setup");
  }
  return start_game(*proton, std::move(args));
}

Result<json::Value> launch_game_command(lib::CommandContext& context) {
  auto launched =
      launch_game(LaunchRequest{context.args.text("gameKey"), context.args.text("displayName")});
  if (!launched) return fail(launched.error());
  return json::Value(nullptr);
}

}  // namespace vornhold::app
