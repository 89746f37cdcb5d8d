#include "download/download_client.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include "download/downloads_dir.hpp"
#include "download/partial_file.hpp"
#include "download/payload_names.hpp"
#include "download/progress.hpp"
#include "lib/installed_tree.hpp"
#include "lib/version_file.hpp"
#include "manifest/payload.hpp"
#include "manifest/play_downloads.hpp"
#include "manifest/update_check.hpp"
#include "support/fs.hpp"

namespace vornhold::download {

namespace {

class DroppedEvents : public lib::AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
};

void reached(const DownloadClientOptions& options, std::string_view step) {
  if (options.checkpoint) options.checkpoint(step);
}

// The verified client archive under its final name, and that very file, still open: the install
// reads it from the descriptor, because by now the name may lead to another file.
struct DownloadedArchive {
  support::UniqueFd file;
  std::filesystem::path path;
};

// Fetches the client archive to its final name in the downloads directory.
Result<DownloadedArchive> download_archive(const manifest::Manifest& manifest,
                                           const manifest::ClientPayload& payload,
                                           lib::AppHandle& handle,
                                           const DownloadClientOptions& options) {
  // The version becomes part of a file name: one that would leave that name is refused before
  // the downloads directory is even looked at.
  if (auto usable = check_download_version(manifest.client.version); !usable)
    return fail(usable.error());
  auto dir = downloads_dir();
  if (!dir) return fail(dir.error());
  auto names = client_download_names(*dir, manifest.client.version);
  if (!names) return fail(names.error());
  DownloadRequest request{payload.url, payload.sha256, payload.size, names->partial,
                          std::string(download_progress_event)};
  auto fetched = download_file(request, handle, options.download);
  if (!fetched) return fail(fetched.error());
  if (::rename(names->partial.c_str(), names->final.c_str()) != 0)
    return fail("finalize download: " + support::os_error_text(errno));
  return DownloadedArchive{std::move(*fetched), names->final};
}

void record_versions(lib::AppState& state, const std::string& version) {
  auto status = state.status.lock();
  // A poisoned record may be half written; it is left alone and the command still succeeds.
  if (status.poisoned()) return;
  status->installed_client_version = version;
  status->manifest_version = version;
}

}  // namespace

Result<void> download_and_install_client(lib::AppState& state, lib::AppHandle& handle,
                                         const ClientInstallers& installers,
                                         const DownloadClientOptions& options) {
  const bool installed =
      lib::installed_client_executable().has_value() && lib::find_proton_runtime().has_value();
  auto manifest = manifest::current_manifest(state, options.fetch);
  if (!manifest) {
    if (!installed) return fail(manifest.error());
    // Done, with nothing to fetch: 100 % even though there is no total to measure against.
    emit_download_progress(handle, DownloadProgress{100, 0, 0});
    return {};
  }
  auto payload = manifest::client_payload_for(*manifest);
  if (!payload) return fail(payload.error());

  const std::string& version = manifest->client.version;
  // The same judgement as the update check's, so PLAY fetches what the check announced. The
  // runtime install below judges the runtime by the same current test.
  const auto downloads = manifest::play_downloads(*manifest, lib::read_installed_version(),
                                                  installers.client_tree_needs_repair);
  if (downloads.client == lib::ClientDownload::none) {
    const std::uint64_t size = (*payload)->size;
    emit_download_progress(handle, DownloadProgress{100, size, size});
  } else {
    auto archive = download_archive(*manifest, **payload, handle, options);
    if (!archive) return fail(archive.error());
    reached(options, "client downloaded");
    if (auto done = installers.install_client_archive(archive->file.get(), *manifest, **payload,
                                                      manifest::platform_key, options.checkpoint);
        !done)
      return fail(done.error());
    archive->file = support::UniqueFd();
    remove_file(archive->path);
    reached(options, "client installed");
  }

  if (auto runtime = installers.install_runtime(*manifest, handle); !runtime)
    return fail(runtime.error());
  record_versions(state, version);
  return {};
}

Result<json::Value> download_client(lib::AppState& state, lib::AppHandle* handle,
                                    const ClientInstallers& installers) {
  DroppedEvents dropped;
  if (auto done = download_and_install_client(state, handle ? *handle : dropped, installers); !done)
    return fail(done.error());
  return json::Value(nullptr);
}

}  // namespace vornhold::download
