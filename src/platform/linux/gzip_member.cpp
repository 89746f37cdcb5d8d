#include "platform/linux/gzip_member.hpp"

#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "support/fs.hpp"
#include "support/thread_start.hpp"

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
  int fd = -1;
  // Where the next positioned read starts.
  off_t position = 0;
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
  // Only for `read`; `read_into` decodes straight into the caller's buffer.
  std::unique_ptr<unsigned char[]> output;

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
      const ssize_t count = ::pread(fd, input.get(), kInputBufferSize, position);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        pending_error = support::os_error_text(errno);
        return false;
      }
      if (count == 0) input_ended = true;
      position += count;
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

GzipMember::GzipMember(int fd) : state_(std::make_unique<State>()) { state_->fd = fd; }

GzipMember::~GzipMember() = default;

Result<std::size_t> GzipMember::read_into(std::span<std::byte> out) {
  State& s = *state_;
  if (s.error) return fail(*s.error);
  if (s.pending_error) {
    s.error = std::exchange(s.pending_error, std::nullopt);
    return fail(*s.error);
  }
  if (s.finished || out.empty()) return std::size_t{0};
  if (!s.started) s.start();
  s.stream.next_out = reinterpret_cast<unsigned char*>(out.data());
  s.stream.avail_out = static_cast<std::uint32_t>(out.size());
  s.decode();
  const std::size_t produced = out.size() - s.stream.avail_out;
  if (produced == 0 && s.pending_error) {
    s.error = std::exchange(s.pending_error, std::nullopt);
    return fail(*s.error);
  }
  return produced;
}

Result<std::span<const std::byte>> GzipMember::read() {
  State& s = *state_;
  if (!s.output) s.output.reset(new unsigned char[kOutputBufferSize]);
  auto* out = reinterpret_cast<std::byte*>(s.output.get());
  auto produced = read_into({out, kOutputBufferSize});
  if (!produced) return fail(produced.error());
  return std::span<const std::byte>(out, *produced);
}

// Fewer than the buffers, so the decoder always has one to fill while the reader sleeps.
constexpr std::size_t kWakeBatch = GzipMemberAhead::kBufferCount / 2;
static_assert(kWakeBatch >= 1 && kWakeBatch < GzipMemberAhead::kBufferCount);

struct GzipMemberAhead::State {
  explicit State(int fd) : member(fd) {}

  struct Filled {
    std::size_t index;
    std::size_t length;
  };

  GzipMember member;
  std::vector<std::unique_ptr<std::byte[]>> buffers;
  std::mutex mutex;
  // Waking a thread costs more than a buffer's worth of writing small files, so each side is
  // woken only when it waits, and the reader only once a few buffers are ready (or the end is).
  std::condition_variable data_ready;
  std::condition_variable space_ready;
  bool reader_waits = false;
  bool decoder_waits = false;
  std::deque<std::size_t> free;
  std::deque<Filled> filled;
  std::optional<std::string> error;
  bool ended = false;
  bool stop = false;
  // The buffer the reader holds since its last `read`; it goes back to the decoder at the next.
  std::optional<std::size_t> held;
  bool started = false;
  // Without a thread (none could be started) the member is read on the reader's own thread.
  bool direct = false;
  std::thread worker;

  void decode_ahead() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        decoder_waits = true;
        space_ready.wait(lock, [&] { return stop || !free.empty(); });
        decoder_waits = false;
        if (stop) return;
        index = free.front();
        free.pop_front();
      }
      auto produced = member.read_into({buffers[index].get(), kBufferSize});
      std::lock_guard lock(mutex);
      if (!produced)
        error = produced.error();
      else if (*produced == 0)
        ended = true;
      else
        filled.push_back({index, *produced});
      const bool last = !produced || *produced == 0;
      if (reader_waits && (last || filled.size() >= kWakeBatch)) data_ready.notify_one();
      if (last) return;
    }
  }

  void start() {
    started = true;
    for (std::size_t i = 0; i < kBufferCount; ++i) {
      buffers.emplace_back(new std::byte[kBufferSize]);
      free.push_back(i);
    }
    try {
      worker = support::start_thread([this] { decode_ahead(); });
    } catch (...) {
      // No thread, or no memory to start one: nothing has been decoded yet either way.
      direct = true;
    }
  }
};

GzipMemberAhead::GzipMemberAhead(int fd) : state_(std::make_unique<State>(fd)) {}

GzipMemberAhead::~GzipMemberAhead() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->space_ready.notify_all();
  if (state_->worker.joinable()) state_->worker.join();
}

Result<std::span<const std::byte>> GzipMemberAhead::read() {
  State& s = *state_;
  if (!s.started) s.start();
  if (s.direct) {
    auto produced = s.member.read_into({s.buffers[0].get(), kBufferSize});
    if (!produced) return fail(produced.error());
    return std::span<const std::byte>(s.buffers[0].get(), *produced);
  }
  std::unique_lock lock(s.mutex);
  if (s.held) {
    s.free.push_back(*std::exchange(s.held, std::nullopt));
    if (s.decoder_waits) s.space_ready.notify_one();
  }
  if (s.filled.empty()) {
    s.reader_waits = true;
    s.data_ready.wait(lock, [&] { return s.filled.size() >= kWakeBatch || s.error || s.ended; });
    s.reader_waits = false;
  }
  if (!s.filled.empty()) {
    const State::Filled piece = s.filled.front();
    s.filled.pop_front();
    s.held = piece.index;
    return std::span<const std::byte>(s.buffers[piece.index].get(), piece.length);
  }
  if (s.error) return fail(*s.error);
  return std::span<const std::byte>();
}

}  // namespace vornhold::platform
