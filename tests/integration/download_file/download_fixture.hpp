// What the download tests share: payloads, a fixture that runs download_file against a loopback
// server with short waits, and a handle that notes how much of the partial file was on disk at
// every progress event.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "download/download_file.hpp"
#include "download/partial_file.hpp"
#include "download/progress.hpp"
#include "support/download_events.hpp"
#include "support/download_server.hpp"
#include "support/sha256.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::testing {

// Bytes that differ from place to place, so that a byte written in the wrong place shows.
inline std::string make_payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

inline std::string digest_of(std::string_view bytes) {
  support::Sha256 digest;
  digest.update(bytes);
  return support::to_hex(digest.finish());
}

inline download::DownloadProgress parsed(const SentEvent& event) {
  unsigned percent = 0;
  std::uint64_t done = 0, total = 0;
  const int read =
      std::sscanf(event.payload.c_str(),
                  R"({"percent":%u,"bytes_done":%)" SCNu64 R"(,"bytes_total":%)" SCNu64 "}",
                  &percent, &done, &total);
  EXPECT_EQ(read, 3) << event.payload;
  return {static_cast<std::uint8_t>(percent), done, total};
}

// Records every event together with the length of the watched file when the event was sent.
class WatchingRecorder : public EventRecorder {
 public:
  explicit WatchingRecorder(std::filesystem::path watched) : watched_(std::move(watched)) {}
  void emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      on_disk_.push_back(download::file_length(watched_));
      struct stat st {};
      modes_.push_back(::lstat(watched_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0);
    }
    EventRecorder::emit(event, std::move(payload_json));
  }
  void clear() {
    EventRecorder::clear();
    std::lock_guard lock(mutex_);
    on_disk_.clear();
    modes_.clear();
  }
  // The file's length at each event, in order.
  std::vector<std::uint64_t> on_disk() const {
    std::lock_guard lock(mutex_);
    return on_disk_;
  }
  // The permission bits of the watched file at each event (0 when it was not there).
  std::vector<mode_t> modes() const {
    std::lock_guard lock(mutex_);
    return modes_;
  }

 private:
  std::filesystem::path watched_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> on_disk_;
  std::vector<mode_t> modes_;
};

class DownloadFileTest : public ::testing::Test {
 protected:
  const std::string payload = make_payload(500);

  download::DownloadRequest request_for(const DownloadServer& server, std::string_view body) const {
    return {server.url(), digest_of(body), body.size(), partial_,
            std::string(download::download_progress_event)};
  }

  // "success", or the message of the failure.
  std::string download(const download::DownloadRequest& request) {
    using std::chrono::milliseconds;
    download::DownloadOptions options;
    options.client.connect_timeout = milliseconds(2000);
    options.client.total_timeout = total_timeout_;
    options.base_wait = milliseconds(1);
    options.wait = [this](milliseconds pause) {
      waits_.push_back(pause);
      std::this_thread::sleep_for(pause);
    };
    const auto outcome = download_file(request, events_, options);
    return outcome ? "success" : outcome.error();
  }

  // As an earlier attempt of the launcher leaves it: the user's own file, no one else may write it.
  void leave_partial(std::string_view content) const {
    write_file(partial_, content);
    std::filesystem::permissions(
        partial_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  std::optional<std::string> partial() const {
    if (!std::filesystem::exists(partial_)) return std::nullopt;
    return read_file(partial_);
  }
  std::vector<download::DownloadProgress> progress() const {
    std::vector<download::DownloadProgress> out;
    for (const auto& event : events_.events()) out.push_back(parsed(event));
    return out;
  }
  // Every event so far reported no more bytes than the partial file held when it was sent.
  void expect_events_within_file() const {
    const auto steps = progress();
    const auto on_disk = events_.on_disk();
    ASSERT_EQ(steps.size(), on_disk.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_LE(steps[i].bytes_done, on_disk[i]) << "event " << i;
  }

  TempDir tmp_;
  std::filesystem::path partial_ = tmp_ / "downloads" / "client-linux-x86_64-1.0.0.zip.partial";
  WatchingRecorder events_{partial_};
  std::vector<std::chrono::milliseconds> waits_;
  std::chrono::milliseconds total_timeout_{5000};
};

}  // namespace vornhold::testing
