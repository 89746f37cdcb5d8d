// The verified, resumable download of one payload named by the release manifest.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "download/retry.hpp"
#include "lib/app_handle.hpp"
#include "support/fs.hpp"
#include "support/http/client.hpp"
#include "support/http/client_options.hpp"
#include "support/result.hpp"

namespace vornhold::download {

struct DownloadRequest {
  std::string url;
  std::string sha256;  // hexadecimal; capital letters are accepted
  std::uint64_t size = 0;
  std::filesystem::path partial_path;
  std::string event;  // the progress event: "download-progress" or "launcher-update-progress"
};

// How patient a download is. The defaults are the launcher's; tests shorten them.
struct DownloadOptions {
  support::http::ClientOptions client = support::http::ClientOptions::download();
  std::chrono::milliseconds base_wait = default_base_wait;
  // Spends the pause between two attempts.
  std::function<void(std::chrono::milliseconds)> wait = [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };
};

// Fetches the payload into its partial file, resuming what an earlier attempt left there and
// repeating attempts that failed for a passing reason. On success the partial file holds exactly
// the verified payload, and the result is that very file, open for reading: whoever goes on with
// the payload reads it from there (by pread, from offset 0), never by its name again, which
// another process could have replaced since. The final file is never touched.
Result<support::UniqueFd> download_file(const DownloadRequest& request, lib::AppHandle& handle,
                                        const DownloadOptions& options = {});

// One attempt with the given client; `request.sha256` must already be in small letters.
Result<support::UniqueFd> download_attempt(const support::http::Client& client,
                                           const DownloadRequest& request, lib::AppHandle& handle);

}  // namespace vornhold::download
