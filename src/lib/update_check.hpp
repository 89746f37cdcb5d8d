// The outcome of one update check: the check_for_updates reply and the tail of its log line.
#pragma once

#include <optional>
#include <string>

namespace vornhold::lib {

// What PLAY's download fetches of the client: nothing, a newer version, or the installed version
// again because its tree is not whole (executable or install record missing, files incomplete).
enum class ClientDownload { none, update, repair };

// What it fetches of the Proton runtime: nothing, the manifest's runtime because none usable is
// there, or the manifest's runtime because the one there is not that version.
enum class RuntimeDownload { none, missing, update };

struct PlayDownloads {
  ClientDownload client = ClientDownload::none;
  RuntimeDownload runtime = RuntimeDownload::none;
  bool any() const { return client != ClientDownload::none || runtime != RuntimeDownload::none; }
  bool operator==(const PlayDownloads&) const = default;
};

struct UpdateCheck {
  bool launcher_update_available = false;
  // PLAY will download something: `downloads` says what.
  bool client_update_available = false;
  std::optional<std::string> target_launcher_version;
  std::optional<std::string> target_client_version;
  // Not in the log line, which is written from the four members above.
  PlayDownloads downloads{};
  bool operator==(const UpdateCheck&) const = default;
};

}  // namespace vornhold::lib
