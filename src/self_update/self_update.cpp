#include "self_update/self_update.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "download/downloads_dir.hpp"
#include "download/payload_names.hpp"
#include "download/progress.hpp"
#include "lib/version.hpp"
#include "manifest/payload.hpp"
#include "manifest/update_check.hpp"
#include "manifest/version.hpp"
#include "support/fs.hpp"

namespace vornhold::self_update {
namespace {

constexpr std::string_view kUpToDate = "launcher is already up to date";
constexpr std::string_view kManualReplacement =
    "Linux launcher updates are not automatic yet — replace the AppImage manually";

Result<const manifest::PlatformPayload*> launcher_payload_for(const manifest::Manifest& manifest) {
  const auto& platforms = manifest.launcher.platforms;
  auto entry = platforms.find(std::string(manifest::platform_key));
  if (entry == platforms.end())
    return fail("manifest has no launcher payload for platform '" +
                std::string(manifest::platform_key) + "'");
  return &entry->second;
}

// The verified partial file takes the final name. An image left there by an earlier press goes
// first; rename does not follow a link planted at the final name, it replaces the link itself.
Result<void> finalize(const download::DownloadNames& names) {
  ::unlink(names.final.c_str());
  if (std::rename(names.partial.c_str(), names.final.c_str()) != 0)
    return fail("finalize launcher download: " + support::os_error_text(errno));
  return {};
}

// Where events go when a call comes without a window, as a call made outside the shell does.
class NoWindow : public lib::AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

Result<std::filesystem::path> run_self_update(lib::AppHandle& handle, lib::AppState& state) {
  return run_self_update(handle, state, SelfUpdateSettings{});
}

Result<std::filesystem::path> run_self_update(lib::AppHandle& handle, lib::AppState& state,
                                              const SelfUpdateSettings& settings) {
  auto manifest = manifest::current_manifest(state, settings.fetch);
  if (!manifest) return fail(manifest.error());
  // Looked up before the version test, so a manifest without this platform's image is reported
  // even when the launcher is current.
  auto payload = launcher_payload_for(*manifest);
  if (!payload) return fail(payload.error());
  const manifest::PlatformPayload& image = **payload;

  const std::string& version = manifest->launcher.version;
  if (!manifest::needs_update(version, lib::kLauncherVersion)) {
    download::emit_progress(handle, download::launcher_update_progress_event,
                            download::progress_of(image.size, image.size));
    return fail(std::string(kUpToDate));
  }

  auto dir = download::downloads_dir();
  if (!dir) return fail(dir.error());
  auto names = download::launcher_download_names(*dir, version);
  if (!names) return fail(names.error());

  download::DownloadRequest request{image.url, image.sha256, image.size, names->partial,
                                    std::string(download::launcher_update_progress_event)};
  if (auto fetched = download::download_file(request, handle, settings.download); !fetched)
    return fail(fetched.error());
  if (auto moved = finalize(*names); !moved) return fail(moved.error());
  return names->final;
}

std::string apply_launcher_update(lib::AppHandle& handle, lib::AppState& state) {
  return apply_launcher_update(handle, state, SelfUpdateSettings{});
}

std::string apply_launcher_update(lib::AppHandle& handle, lib::AppState& state,
                                  const SelfUpdateSettings& settings) {
  auto outcome = run_self_update(handle, state, settings);
  if (!outcome) return outcome.error();
  // The verified image stays where it is, under its final name, for the player to install.
  return std::string(kManualReplacement);
}

Result<json::Value> apply_launcher_update_command(lib::CommandContext& context) {
  NoWindow no_window;
  lib::AppHandle& handle = context.handle ? *context.handle : no_window;
  return fail(apply_launcher_update(handle, *context.state));
}

}  // namespace vornhold::self_update
