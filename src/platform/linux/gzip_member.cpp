#include "platform/linux/gzip_member.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace vornhold::platform {

namespace {

// Large enough that the reader above rarely waits on a call, small enough to stay in cache.
constexpr std::size_t kOutputBufferSize = 256 * 1024;

constexpr const char* kInvalidHeader = "invalid gzip header";
constexpr const char* kTruncated = "unexpected end of gzip stream";
constexpr const char* kTrailerMismatch = "gzip trailer does not match the decoded data";
constexpr const char* kCorruptData = "corrupt deflate stream";

}  // namespace

struct GzipMember::State {
  support::UniqueFd file;
  z_stream stream{};
  gz_header header{};
  bool initialised = false;
  bool input_ended = false;
  bool finished = false;
  // A failure found after some bytes were decoded waits until those bytes have been handed out,
  // so the reader above sees everything that precedes the damage.
  std::optional<std::string> pending_error;
  std::optional<std::string> error;
  std::unique_ptr<unsigned char[]> input{new unsigned char[kInputBufferSize]};
  std::unique_ptr<unsigned char[]> output{new unsigned char[kOutputBufferSize]};

  ~State() {
    if (initialised) inflateEnd(&stream);
  }

  bool header_done() const { return header.done == 1; }

  // Refills the input buffer once it is used up; false (with `error` set) when the read fails.
  bool refill() {
    if (stream.avail_in > 0 || input_ended) return true;
    for (;;) {
      const ssize_t count = ::read(file.get(), input.get(), kInputBufferSize);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        pending_error = support::os_error_text(errno);
        return false;
      }
      if (count == 0) input_ended = true;
      stream.next_in = input.get();
      stream.avail_in = static_cast<uInt>(count);
      return true;
    }
  }

  std::string data_error_text() const {
    if (!header_done()) return kInvalidHeader;
    const char* message = stream.msg != nullptr ? stream.msg : "";
    if (std::strcmp(message, "incorrect data check") == 0 ||
        std::strcmp(message, "incorrect length check") == 0)
      return kTrailerMismatch;
    return kCorruptData;
  }

  // Decodes into the output buffer until it is full, the member ends or a failure is found.
  void decode() {
    while (stream.avail_out > 0) {
      if (!refill()) return;
      if (stream.avail_in == 0 && input_ended) {
        pending_error = header_done() ? kTruncated : kInvalidHeader;
        return;
      }
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        finished = true;
        return;
      }
      if (status == Z_OK || status == Z_BUF_ERROR) continue;
      if (status == Z_DATA_ERROR)
        pending_error = data_error_text();
      else if (status == Z_MEM_ERROR)
        pending_error = "out of memory";
      else
        pending_error = kCorruptData;
      return;
    }
  }
};

GzipMember::GzipMember(support::UniqueFd file) : state_(std::make_unique<State>()) {
  state_->file = std::move(file);
}

GzipMember::~GzipMember() = default;

Result<std::span<const std::byte>> GzipMember::read() {
  State& s = *state_;
  if (s.error) return fail(*s.error);
  if (s.pending_error) {
    s.error = std::exchange(s.pending_error, std::nullopt);
    return fail(*s.error);
  }
  if (s.finished) return std::span<const std::byte>();
  if (!s.initialised) {
    // 16 + window bits: a gzip wrapper and nothing else; a zlib or raw stream is no gzip header.
    if (inflateInit2(&s.stream, 16 + MAX_WBITS) != Z_OK) {
      s.error = "out of memory";
      return fail(*s.error);
    }
    s.initialised = true;
    inflateGetHeader(&s.stream, &s.header);
  }
  s.stream.next_out = s.output.get();
  s.stream.avail_out = static_cast<uInt>(kOutputBufferSize);
  s.decode();
  const std::size_t produced = kOutputBufferSize - s.stream.avail_out;
  if (produced == 0 && s.pending_error) {
    s.error = std::exchange(s.pending_error, std::nullopt);
    return fail(*s.error);
  }
  return std::span<const std::byte>(reinterpret_cast<const std::byte*>(s.output.get()), produced);
}

}  // namespace vornhold::platform
