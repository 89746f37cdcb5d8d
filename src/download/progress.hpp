// Download progress as the page sees it, and the two events that carry it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"

namespace vornhold::download {

// Client and runtime downloads report on this event; the launcher setup image on the other.
inline constexpr std::string_view download_progress_event = "download-progress";
inline constexpr std::string_view launcher_update_progress_event = "launcher-update-progress";

struct DownloadProgress {
  std::uint8_t percent = 0;      // 0 to 100
  std::uint64_t bytes_done = 0;  // in the partial file so far, a resumed prefix included
  std::uint64_t bytes_total = 0;

  bool operator==(const DownloadProgress&) const = default;
};

// Whole percent of min(done, total) in total; 0 for a total of 0 or when done × 100 overflows.
std::uint8_t progress_percent(std::uint64_t bytes_done, std::uint64_t bytes_total);

// The progress of `bytes_done` out of `bytes_total`, its percent computed.
DownloadProgress progress_of(std::uint64_t bytes_done, std::uint64_t bytes_total);

// The compact JSON payload: {"percent":50,"bytes_done":150,"bytes_total":300}.
std::string progress_json(const DownloadProgress& progress);

// Sends one progress event to the page. Delivery is the shell's business: an event that cannot be
// delivered is dropped there and never fails a download.
void emit_progress(lib::AppHandle& handle, std::string_view event,
                   const DownloadProgress& progress);

// `emit_progress` on "download-progress".
void emit_download_progress(lib::AppHandle& handle, const DownloadProgress& progress);

}  // namespace vornhold::download
