#include "platform/linux/gzip_member.hpp"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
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

// ISA-L's inflate decodes deflate data several times faster than zlib. The header is read on
// its own first, so that any failure before the deflate data is the header's; the deflate data
// are then decoded with the CRC-32 and length trailer checked, and decoding stops at the
// member's end.
struct GzipMember::State {
  support::UniqueFd file;
  inflate_state stream{};
  isal_gzip_header header{};
  bool started = false;
  bool header_done = false;
  bool input_ended = false;
  bool finished = false;
  // A failure found after some bytes were decoded waits until those bytes have been handed out,
  // so the reader above sees everything that precedes the damage.
  std::optional<std::string> pending_error;
  std::optional<std::string> error;
  std::unique_ptr<unsigned char[]> input{new unsigned char[kInputBufferSize]};
  std::unique_ptr<unsigned char[]> output{new unsigned char[kOutputBufferSize]};

  void start() {
    isal_inflate_init(&stream);
    // No buffers for the name, comment and extra field: they are read past, not kept.
    isal_gzip_header_init(&header);
    stream.avail_in = 0;
    started = true;
  }

  // Refills the input buffer once it is used up; false (with the error pending) on a failure.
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
      stream.avail_in = static_cast<std::uint32_t>(count);
      return true;
    }
  }

  bool read_header() {
    while (!header_done) {
      if (!refill()) return false;
      if (stream.avail_in == 0 && input_ended) {
        pending_error = kInvalidHeader;
        return false;
      }
      const int status = isal_read_gzip_header(&stream, &header);
      if (status == ISAL_DECOMP_OK) {
        header_done = true;
        stream.crc_flag = ISAL_GZIP_NO_HDR_VER;
      } else if (status != ISAL_END_INPUT) {
        pending_error = kInvalidHeader;
        return false;
      }
    }
    return true;
  }

  // Decodes into the output buffer until it is full, the member ends or a failure is found.
  void decode() {
    if (!read_header()) return;
    while (stream.avail_out > 0) {
      if (!refill()) return;
      const std::uint32_t room = stream.avail_out;
      const int status = isal_inflate(&stream);
      // Checked before the end state: a member whose trailer does not match also ends.
      if (status == ISAL_INCORRECT_CHECKSUM) {
        pending_error = kTrailerMismatch;
        return;
      }
      if (status < 0) {
        pending_error = kCorruptData;
        return;
      }
      if (stream.block_state == ISAL_BLOCK_FINISH) {
        finished = true;
        return;
      }
      if (stream.avail_in == 0 && input_ended && stream.avail_out == room) {
        pending_error = kTruncated;
        return;
      }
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
  if (!s.started) s.start();
  s.stream.next_out = s.output.get();
  s.stream.avail_out = static_cast<std::uint32_t>(kOutputBufferSize);
  s.decode();
  const std::size_t produced = kOutputBufferSize - s.stream.avail_out;
  if (produced == 0 && s.pending_error) {
    s.error = std::exchange(s.pending_error, std::nullopt);
    return fail(*s.error);
  }
  return std::span<const std::byte>(reinterpret_cast<const std::byte*>(s.output.get()), produced);
}

}  // namespace vornhold::platform
