#include "player/player_key_store.hpp"

#include "support/fs.hpp"

namespace vornhold::player {

namespace {

constexpr std::string_view kSchema = "org.vornhold.Launcher.GameKey";
constexpr std::string_view kDataDirAttribute = "data_dir";

// The entry is named by the absolute form of the directory, so a relative VORNHOLD_DATA_DIR used
// from two working directories names two entries, as it names two directories.
std::string directory_text(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(data_dir, ec);
  if (ec) absolute = data_dir;
  absolute = absolute.lexically_normal();
  // "/games/vh/" and "/games/vh" are one directory.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return support::path_text(absolute);
}

}  // namespace

support::SecretEntry game_key_entry(const std::filesystem::path& data_dir) {
  return support::SecretEntry{kSchema, kDataDirAttribute, directory_text(data_dir)};
}

std::string game_key_label(const std::filesystem::path& data_dir) {
  return "Vornhold launcher game key (" + directory_text(data_dir) + ")";
}

Result<void> save_game_key(const std::filesystem::path& data_dir, std::string_view key) {
  return support::store_secret(game_key_entry(data_dir), game_key_label(data_dir), key);
}

std::optional<std::string> load_game_key(const std::filesystem::path& data_dir) {
  auto found = support::lookup_secret(game_key_entry(data_dir));
  if (!found) return std::nullopt;
  return std::move(*found);
}

}  // namespace vornhold::player
