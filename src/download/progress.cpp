#include "download/progress.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vornhold::download {

std::uint8_t progress_percent(std::uint64_t bytes_done, std::uint64_t bytes_total) {
  if (bytes_total == 0) return 0;
  const std::uint64_t done = std::min(bytes_done, bytes_total);
  if (done > std::numeric_limits<std::uint64_t>::max() / 100) return 0;
  return static_cast<std::uint8_t>(done * 100 / bytes_total);
}

DownloadProgress progress_of(std::uint64_t bytes_done, std::uint64_t bytes_total) {
  return {progress_percent(bytes_done, bytes_total), bytes_done, bytes_total};
}

// Written by hand rather than through a JSON object: an event goes out for every received chunk,
// and three numbers need no more than the one string that the event carries.
std::string progress_json(const DownloadProgress& progress) {
  std::string out;
  out.reserve(96);
  auto number = [&](std::uint64_t value) {
    char digits[20];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  out += "{\"percent\":";
  number(progress.percent);
  out += ",\"bytes_done\":";
  number(progress.bytes_done);
  out += ",\"bytes_total\":";
  number(progress.bytes_total);
  out += '}';
  return out;
}

void emit_progress(lib::AppHandle& handle, std::string_view event,
                   const DownloadProgress& progress) {
  handle.emit(event, progress_json(progress));
}

void emit_download_progress(lib::AppHandle& handle, const DownloadProgress& progress) {
  emit_progress(handle, download_progress_event, progress);
}

}  // namespace vornhold::download
