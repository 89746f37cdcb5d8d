#include "player/player_config.hpp"

#include <sys/stat.h>

#include <mutex>
#include <type_traits>

#include "lib/data_dir.hpp"
#include "player/player_key_store.hpp"
#include "support/fs.hpp"
#include "support/json/json.hpp"
#include "support/text.hpp"

namespace vornhold::player {

namespace {

constexpr mode_t kOwnerOnly = 0600;

// The identity lives in two places that no single call updates together. Without one order, a
// read that moves an earlier launcher's key (read the file, store its key, rewrite the file) could
// run across a save and put the old key and name back over the new ones. Every read-and-move and
// every save holds this lock for all of its steps.
std::mutex& player_record_lock() {
  static std::mutex lock;
  return lock;
}

// player.json as read: the display name, and the key where an earlier launcher kept it.
struct StoredPlayer {
  std::optional<std::string> game_key;
  std::string display_name;
};

// Declaration order is also the order of the two-text array form: key, then name.
const json::Record<StoredPlayer>& json_record(std::type_identity<StoredPlayer>) {
  static const json::Record<StoredPlayer> record{
      "PlayerConfig",
      {
          json::member("game_key", &StoredPlayer::game_key),
          json::member("display_name", &StoredPlayer::display_name),
      }};
  return record;
}

// The whole file with the name alone, owner-only from its creation. It replaces player.json in
// one step, so a failed write keeps the identity that was there, and a link planted at its name
// is replaced, never written through.
Result<void> write_player_file(const std::filesystem::path& path, std::string_view display_name) {
  std::string text = json::write_pretty(json::Object{{"display_name", display_name}});
  if (auto replaced = support::replace_file(path, text, kOwnerOnly); !replaced) {
    return fail("write player config: " + replaced.error());
  }
  return {};
}

}  // namespace

std::optional<PlayerConfig> load_player_config(const std::filesystem::path& player_json) {
  std::lock_guard held(player_record_lock());
  auto text = support::read_utf8_file(player_json);
  if (!text) return std::nullopt;
  auto stored = json::parse<StoredPlayer>(*text);
  if (!stored) return std::nullopt;

  const std::filesystem::path data_dir = player_json.parent_path();
  std::optional<std::string> key = load_game_key(data_dir);
  if (key) {
    // The store holds the key that counts: a key still in the file (a move left half done, or an
    // older key a later save could not drop) is of no use and must not stay in the clear.
    if (stored->game_key) (void)write_player_file(player_json, stored->display_name);
  } else if (stored->game_key) {
    key = stored->game_key;
    // An earlier launcher's file: move the key into the store, then drop it from the file. Either
    // step may fail; the identity read stays the same, and the next read tries again.
    if (!text::trim(*key).empty() && save_game_key(data_dir, *key)) {
      (void)write_player_file(player_json, stored->display_name);
    }
  } else {
    return std::nullopt;
  }
  return PlayerConfig{std::move(*key), std::move(stored->display_name)};
}

Result<PlayerConfig> write_player_config(std::string_view key, std::string_view display_name) {
  // The data directory comes first: an unusable one is reported even for an invalid key.
  auto dir = lib::app_data_dir();
  if (!dir) return fail(dir.error());
  auto trimmed_key = validate_game_key(key);
  if (!trimmed_key) return fail(trimmed_key.error());
  auto name = validate_display_name(display_name);
  if (!name) return fail(name.error());
  std::lock_guard held(player_record_lock());
  if (auto saved = save_game_key(*dir, *trimmed_key); !saved) {
    return fail("store game key in secret store: " + saved.error());
  }
  if (auto written = write_player_file(*dir / "player.json", *name); !written) {
    return fail(written.error());
  }
  return PlayerConfig{std::move(*trimmed_key), std::move(*name)};
}

}  // namespace vornhold::player
