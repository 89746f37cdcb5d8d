// The game key's place in the desktop's secret store: one entry per data directory, so that each
// data directory keeps its own identity, as its player.json does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/secret_store.hpp"

namespace vornhold::player {

// The store entry of the data directory `data_dir`, and the label a keyring manager shows for it.
support::SecretEntry game_key_entry(const std::filesystem::path& data_dir);
std::string game_key_label(const std::filesystem::path& data_dir);

// Stores the key for the data directory, replacing an earlier one; fails with the store's text.
Result<void> save_game_key(const std::filesystem::path& data_dir, std::string_view key);

// The stored key; none when there is none or the store cannot be reached, is locked or refuses.
std::optional<std::string> load_game_key(const std::filesystem::path& data_dir);

}  // namespace vornhold::player
