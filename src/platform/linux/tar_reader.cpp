#include "platform/linux/tar_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace vornhold::platform {

namespace {

constexpr std::size_t kBlock = 512;

constexpr const char* kTruncated = "unexpected end of tar archive";
constexpr const char* kChecksum = "archive header checksum mismatch";
constexpr const char* kBadNumber = "invalid number in tar header";
constexpr const char* kTooLarge = "tar header record too large";
constexpr const char* kBadPax = "malformed pax extended header";
constexpr const char* kBadSparse = "invalid sparse file map";

using Block = std::array<unsigned char, kBlock>;

// A text field: its bytes up to the first NUL, or all of them.
std::string_view text_field(const Block& block, std::size_t offset, std::size_t length) {
  const char* start = reinterpret_cast<const char*>(block.data() + offset);
  return {start, strnlen(start, length)};
}

// A numeric field, octal text (leading spaces, then digits, then spaces or NULs; an empty field
// is 0) or GNU base-256 (the first byte's top bit set, its next bit the sign).
Result<std::int64_t> signed_field(const Block& block, std::size_t offset, std::size_t length) {
  const unsigned char* field = block.data() + offset;
  if ((field[0] & 0x80) != 0) {
    std::int64_t value = (field[0] & 0x40) != 0 ? static_cast<std::int64_t>(field[0] & 0x7f) - 0x80
                                                : static_cast<std::int64_t>(field[0] & 0x3f);
    for (std::size_t i = 1; i < length; ++i) {
      // The bits about to be shifted out must all be copies of the sign.
      const std::int64_t top = value >> 55;
      if (top != 0 && top != -1) return fail(kBadNumber);
      value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << 8) | field[i];
    }
    return value;
  }
  std::size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  std::uint64_t value = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value >> 60 != 0) return fail(kBadNumber);
    value = value * 8 + (field[i] - '0');
  }
  for (; i < length; ++i)
    if (field[i] != ' ' && field[i] != '\0') return fail(kBadNumber);
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return fail(kBadNumber);
  return static_cast<std::int64_t>(value);
}

Result<std::uint64_t> unsigned_field(const Block& block, std::size_t offset, std::size_t length) {
  auto value = signed_field(block, offset, length);
  if (!value) return fail(value.error());
  if (*value < 0) return fail(kBadNumber);
  return static_cast<std::uint64_t>(*value);
}

bool all_zero(const Block& block) {
  return std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; });
}

// The checksum field counts as eight spaces. Sums of signed bytes are accepted as well, as some
// old writers produced them.
bool checksum_matches(const Block& block) {
  auto stored = unsigned_field(block, 148, 8);
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const unsigned char c = (i >= 148 && i < 156) ? ' ' : block[i];
    unsigned_sum += c;
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

std::uint64_t padding_of(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

// A GNU long-name record holds the name and one NUL.
std::string without_final_nul(std::string text) {
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool parse_decimal(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  out = value;
  return true;
}

// "SECONDS[.FRACTION]", possibly negative; nothing when it is not such a number.
std::optional<struct timespec> parse_pax_time(std::string_view text) {
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  const std::size_t dot = text.find('.');
  std::uint64_t seconds = 0;
  if (!parse_decimal(text.substr(0, dot), seconds) ||
      seconds > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  long nanos = 0;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    long scale = 100'000'000;
    for (char c : fraction) {
      if (c < '0' || c > '9') return std::nullopt;
      nanos += (c - '0') * scale;
      scale /= 10;
    }
  }
  struct timespec time {};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = nanos;
  if (negative) {
    time.tv_sec = -time.tv_sec;
    if (time.tv_nsec != 0) {
      time.tv_sec -= 1;
      time.tv_nsec = 1'000'000'000 - time.tv_nsec;
    }
  }
  return time;
}

// What the records before an entry say about it.
struct Pending {
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  std::optional<std::string> pax_path;
  std::optional<std::string> pax_link;
  std::optional<std::uint64_t> pax_size;
  std::optional<struct timespec> pax_mtime;

  bool any() const {
    return long_name || long_link || pax_path || pax_link || pax_size || pax_mtime;
  }

  // "LENGTH KEY=VALUE\n" records. The first record of a key counts; a later one of the same key
  // in the same header is passed over.
  Result<void> read_pax(std::string_view body) {
    while (!body.empty()) {
      // Some writers pad the record block with NULs.
      if (body.front() == '\0') break;
      const std::size_t space = body.find(' ');
      std::uint64_t length = 0;
      if (space == std::string_view::npos || !parse_decimal(body.substr(0, space), length) ||
          length <= space + 1 || length > body.size() || body[length - 1] != '\n')
        return fail(kBadPax);
      const std::string_view record = body.substr(space + 1, length - space - 2);
      body.remove_prefix(length);
      const std::size_t equals = record.find('=');
      if (equals == std::string_view::npos) return fail(kBadPax);
      const std::string_view key = record.substr(0, equals);
      const std::string_view value = record.substr(equals + 1);
      if (key == "path" && !pax_path) {
        pax_path = std::string(value);
      } else if (key == "linkpath" && !pax_link) {
        pax_link = std::string(value);
      } else if (key == "size" && !pax_size) {
        std::uint64_t size = 0;
        if (!parse_decimal(value, size) || size > static_cast<std::uint64_t>(INT64_MAX))
          return fail(kBadPax);
        pax_size = size;
      } else if (key == "mtime" && !pax_mtime) {
        pax_mtime = parse_pax_time(value);
      }
    }
    return {};
  }
};

// Where a header comes from: the old format before ustar has no magic field at all.
enum class HeaderFormat { old, ustar, gnu };

HeaderFormat format_of(const Block& block) {
  const unsigned char* magic = block.data() + 257;
  if (std::memcmp(magic, "ustar\0", 6) == 0) return HeaderFormat::ustar;
  // GNU writes "ustar  \0" over the magic and version fields.
  if (std::memcmp(magic, "ustar ", 6) == 0) return HeaderFormat::gnu;
  return HeaderFormat::old;
}

struct Segment {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

}  // namespace

struct TarReader::State {
  explicit State(ByteStream& s) : source(s) {}

  ByteStream& source;
  std::span<const std::byte> piece;
  std::size_t used = 0;
  bool source_ended = false;
  bool archive_ended = false;
  std::optional<std::string> error;

  // The current entry's stored data still to come, and the padding after them.
  std::uint64_t data_left = 0;
  std::uint64_t padding = 0;
  std::uint64_t plain_offset = 0;
  // The map of a sparse entry: where each stored run of data belongs in the file.
  std::vector<Segment> segments;
  std::size_t segment = 0;
  std::uint64_t segment_used = 0;

  // True when the current piece has unread bytes, reading the next piece when needed; false at
  // the end of the stream.
  Result<bool> more() {
    while (used == piece.size()) {
      if (source_ended) return false;
      auto next = source.read();
      if (!next) return fail(next.error());
      piece = *next;
      used = 0;
      if (piece.empty()) {
        source_ended = true;
        return false;
      }
    }
    return true;
  }

  // Up to `length` bytes into `out`; fewer only at the end of the stream.
  Result<std::size_t> read_bytes(unsigned char* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      auto available = more();
      if (!available) return fail(available.error());
      if (!*available) break;
      const std::size_t take = std::min(length - done, piece.size() - used);
      std::memcpy(out + done, piece.data() + used, take);
      used += take;
      done += take;
    }
    return done;
  }

  Result<void> skip(std::uint64_t length) {
    while (length > 0) {
      auto available = more();
      if (!available) return fail(available.error());
      if (!*available) return fail(kTruncated);
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.size() - used));
      used += take;
      length -= take;
    }
    return {};
  }

  // The body of a long-name or PAX record, its padding read past.
  Result<std::string> read_record(std::uint64_t size) {
    if (size > kMaxRecordSize) return fail(kTooLarge);
    std::string body(static_cast<std::size_t>(size), '\0');
    auto got = read_bytes(reinterpret_cast<unsigned char*>(body.data()), body.size());
    if (!got) return fail(got.error());
    if (*got < body.size()) return fail(kTruncated);
    if (auto skipped = skip(padding_of(size)); !skipped) return fail(skipped.error());
    return body;
  }

  // Reads the rest of the stream without interpreting it, so that the decoder reaches its end and
  // checks what follows the data there.
  Result<void> drain() {
    archive_ended = true;
    piece = {};
    used = 0;
    while (!source_ended) {
      auto next = source.read();
      if (!next) return fail(next.error());
      if (next->empty()) source_ended = true;
    }
    return {};
  }

  // The map of a GNU sparse header ("S"): four runs in the header, then extension blocks of 21
  // runs each while the flag after the runs says more follow. Each run is checked as it arrives
  // (it starts at or after the end of the one before and ends inside the file's real size), and
  // the map may not grow beyond kMaxSparseRuns, so neither its memory nor the time spent reading
  // it grows with what an archive claims.
  Result<void> read_gnu_sparse(const Block& header, std::uint64_t stored, std::uint64_t real_size) {
    constexpr std::size_t kHeaderRuns = 4;
    constexpr std::size_t kExtensionRuns = 21;
    // Enough blocks for the longest map allowed, even were every run in them used.
    constexpr std::size_t kMaxExtensionBlocks =
        (kMaxSparseRuns - kHeaderRuns + kExtensionRuns - 1) / kExtensionRuns;
    segments.clear();
    std::uint64_t end = 0;
    std::uint64_t total = 0;
    auto add_runs = [&](const Block& block, std::size_t offset, std::size_t count) -> Result<void> {
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * 24;
        if (block[at] == 0 && block[at + 12] == 0) continue;
        auto where = unsigned_field(block, at, 12);
        auto length = unsigned_field(block, at + 12, 12);
        if (!where || !length || *where < end || *length > real_size ||
            *where > real_size - *length || segments.size() == kMaxSparseRuns)
          return fail(kBadSparse);
        segments.push_back({*where, *length});
        end = *where + *length;
        total += *length;
      }
      return {};
    };
    if (auto added = add_runs(header, 386, kHeaderRuns); !added) return added;
    bool extended = header[482] != 0;
    for (std::size_t blocks = 0; extended; ++blocks) {
      if (blocks == kMaxExtensionBlocks) return fail(kBadSparse);
      Block block{};
      auto got = read_bytes(block.data(), kBlock);
      if (!got) return fail(got.error());
      if (*got < kBlock) return fail(kTruncated);
      if (auto added = add_runs(block, 0, kExtensionRuns); !added) return added;
      extended = block[504] != 0;
    }
    if (total != stored) return fail(kBadSparse);
    return {};
  }

  Result<std::optional<TarEntry>> next() {
    if (archive_ended) return std::nullopt;
    if (auto skipped = skip(data_left + padding); !skipped) return fail(skipped.error());
    data_left = padding = plain_offset = 0;
    segments.clear();
    segment = 0;
    segment_used = 0;

    Pending pending;
    for (;;) {
      Block block{};
      auto got = read_bytes(block.data(), kBlock);
      if (!got) return fail(got.error());
      if (*got == 0 && !pending.any()) {
        if (auto drained = drain(); !drained) return fail(drained.error());
        return std::nullopt;
      }
      if (*got < kBlock) return fail(kTruncated);
      if (all_zero(block)) {
        if (auto drained = drain(); !drained) return fail(drained.error());
        return std::nullopt;
      }
      if (!checksum_matches(block)) return fail(kChecksum);
      auto header_size = unsigned_field(block, 124, 12);
      if (!header_size) return fail(header_size.error());
      const unsigned char type = block[156];
      if (type == 'L' || type == 'K' || type == 'x') {
        auto body = read_record(*header_size);
        if (!body) return fail(body.error());
        if (type == 'L')
          pending.long_name = without_final_nul(std::move(*body));
        else if (type == 'K')
          pending.long_link = without_final_nul(std::move(*body));
        else if (auto read = pending.read_pax(*body); !read)
          return fail(read.error());
        continue;
      }
      return entry_from(block, type, pending.pax_size.value_or(*header_size), pending);
    }
  }

  Result<std::optional<TarEntry>> entry_from(const Block& block, unsigned char type,
                                             std::uint64_t stored, Pending& pending) {
    const HeaderFormat format = format_of(block);
    TarEntry entry;
    if (pending.long_name) {
      entry.path = std::move(*pending.long_name);
    } else if (pending.pax_path) {
      entry.path = std::move(*pending.pax_path);
    } else {
      entry.path = std::string(text_field(block, 0, 100));
      // Only a POSIX ustar header has a prefix field; GNU headers keep other data there.
      const std::string_view prefix = text_field(block, 345, 155);
      if (format == HeaderFormat::ustar && !prefix.empty())
        entry.path = std::string(prefix) + "/" + entry.path;
    }
    if (pending.long_link)
      entry.link = std::move(*pending.long_link);
    else if (pending.pax_link)
      entry.link = std::move(*pending.pax_link);
    else
      entry.link = std::string(text_field(block, 157, 100));

    auto mode = unsigned_field(block, 100, 8);
    if (!mode) return fail(mode.error());
    entry.mode = static_cast<mode_t>(*mode & 07777);
    if (pending.pax_mtime) {
      entry.mtime = *pending.pax_mtime;
    } else {
      auto seconds = signed_field(block, 136, 12);
      if (!seconds) return fail(seconds.error());
      entry.mtime = timespec{static_cast<time_t>(*seconds), 0};
    }

    switch (type) {
      case '1':
        entry.kind = TarEntryKind::hardlink;
        break;
      case '2':
        entry.kind = TarEntryKind::symlink;
        break;
      case '5':
        entry.kind = TarEntryKind::directory;
        break;
      case '3':
      case '4':
      case '6':
        entry.kind = TarEntryKind::other;
        break;
      case 'g':
        entry.kind = TarEntryKind::description;
        break;
      case '0':
      case '\0':
        // The old format had no directory type: its writers marked a directory by the "/" at
        // the end of its name. A ustar or GNU header has the type, so there the name changes
        // nothing and the entry is a file.
        entry.kind = format == HeaderFormat::old && entry.path.ends_with('/')
                         ? TarEntryKind::directory
                         : TarEntryKind::regular;
        break;
      default:
        // "7", "S" and every type flag not known here.
        entry.kind = TarEntryKind::regular;
        break;
    }
    if (entry.kind != TarEntryKind::symlink && entry.kind != TarEntryKind::hardlink)
      entry.link.clear();
    // Whatever the kind, the data the header carries are the entry's: a directory or a link
    // with data hands them out like a file does, within this length.
    entry.size = stored;
    if (entry.kind == TarEntryKind::regular) {
      if (type == 'S') {
        auto real_size = unsigned_field(block, 483, 12);
        if (!real_size) return fail(real_size.error());
        if (auto map = read_gnu_sparse(block, stored, *real_size); !map) return fail(map.error());
        entry.size = *real_size;
      }
    }
    data_left = stored;
    padding = padding_of(stored);
    return entry;
  }

  Result<std::optional<TarDataBlock>> read_block() {
    if (data_left == 0) return std::nullopt;
    auto available = more();
    if (!available) return fail(available.error());
    if (!*available) return fail(kTruncated);
    std::uint64_t take = std::min<std::uint64_t>(data_left, piece.size() - used);
    std::uint64_t offset = plain_offset;
    if (!segments.empty()) {
      while (segment < segments.size() && segment_used == segments[segment].length) {
        ++segment;
        segment_used = 0;
      }
      if (segment == segments.size()) return fail(kBadSparse);
      take = std::min(take, segments[segment].length - segment_used);
      offset = segments[segment].offset + segment_used;
      segment_used += take;
    } else {
      plain_offset += take;
    }
    const TarDataBlock block{offset, piece.subspan(used, static_cast<std::size_t>(take))};
    used += static_cast<std::size_t>(take);
    data_left -= take;
    return block;
  }
};

TarReader::TarReader(ByteStream& source) : state_(std::make_unique<State>(source)) {}

TarReader::~TarReader() = default;

Result<std::optional<TarEntry>> TarReader::next() {
  State& s = *state_;
  if (s.error) return fail(*s.error);
  auto entry = s.next();
  if (!entry) s.error = entry.error();
  return entry;
}

Result<std::optional<TarDataBlock>> TarReader::read_block() {
  State& s = *state_;
  if (s.error) return fail(*s.error);
  auto block = s.read_block();
  if (!block) s.error = block.error();
  return block;
}

}  // namespace vornhold::platform
