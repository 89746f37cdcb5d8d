// The records the launcher reads back from its data directory, where anything may have been
// planted: the install record "install.json", "version.txt" and "player.json". Each input is
// written as all three into a data directory below the target's own temporary directory.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "lib/data_dir.hpp"
#include "lib/install_meta.hpp"
#include "lib/version_file.hpp"
#include "player/player_config.hpp"
#include "support/text.hpp"

using namespace vornhold;

namespace {

fuzz::TempRoot& make_root() {
  static fuzz::TempRoot root("records");
  static const bool environment = [] {
    // The data directory is the launcher's own setting; the secret store is one that cannot be
    // reached, so a player.json that reads asks the store and is told nothing, quickly.
    ::setenv("VORNHOLD_DATA_DIR", (root.path() / "data").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root.path() / "no-bus").string()).c_str(),
             1);
    return true;
  }();
  (void)environment;
  return root;
}

// An executable or runtime directory taken from the record is joined to the launcher's tree, so
// it must be relative, hold no NUL and have no ".." among its parts.
bool stays_inside(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path path{std::string(text)};
  if (!path.is_relative()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TempRoot& temp = make_root();
  const std::string_view bytes = fuzz::as_text(data, size);
  auto client = lib::client_dir();
  FUZZ_CHECK(client.has_value());

  fuzz::write_file(*client / "install.json", bytes);
  if (auto meta = lib::read_install_meta()) {
    FUZZ_CHECK(stays_inside(meta->executable));
    if (meta->runtime_dir) FUZZ_CHECK(stays_inside(*meta->runtime_dir));
  }

  fuzz::write_file(*client / "version.txt", bytes);
  if (auto version = lib::read_installed_version()) {
    FUZZ_CHECK(!version->empty() && text::is_valid_utf8(*version));
    FUZZ_CHECK(text::trim(*version) == *version);
  }

  const auto player_json = client->parent_path() / "player.json";
  fuzz::write_file(player_json, bytes);
  (void)player::load_player_config(player_json);

  temp.empty();
  return 0;
}
