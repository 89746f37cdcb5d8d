#include "platform/linux/tar_reader.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

namespace vornhold::platform {

struct TarReader::State {
  GzipMember& source;
  struct archive* archive = nullptr;
  // The decoder's own message, kept because the tar library may word a failed read its own way.
  std::optional<std::string> source_error;
  bool opened = false;
  bool saw_bytes = false;
  // The current entry's length: no data block may reach past it.
  std::uint64_t entry_size = 0;

  explicit State(GzipMember& s) : source(s) {}
  ~State() {
    if (archive != nullptr) archive_read_free(archive);
  }

  static la_ssize_t read_source(struct archive* archive, void* data, const void** buffer) {
    auto* self = static_cast<State*>(data);
    auto bytes = self->source.read();
    if (!bytes) {
      self->source_error = bytes.error();
      archive_set_error(archive, EIO, "%s", bytes.error().c_str());
      return -1;
    }
    if (!bytes->empty()) self->saw_bytes = true;
    *buffer = bytes->data();
    return static_cast<la_ssize_t>(bytes->size());
  }

  std::string error_text() const {
    if (source_error) return *source_error;
    const char* text = archive != nullptr ? archive_error_string(archive) : nullptr;
    return text != nullptr ? text : "damaged tar archive";
  }

  Result<void> open() {
    if (opened) return {};
    opened = true;
    archive = archive_read_new();
    if (archive == nullptr) return fail("out of memory");
    // Tar headers and nothing else: the stream is already decoded, so no filter may run, and
    // only the tar format is offered so no other reader ever sees these bytes.
    if (archive_read_support_format_tar(archive) != ARCHIVE_OK ||
        archive_read_open(archive, this, nullptr, &State::read_source, nullptr) != ARCHIVE_OK)
      return fail(error_text());
    return {};
  }
};

namespace {

TarEntryKind kind_of(struct archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return TarEntryKind::hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return TarEntryKind::directory;
    case AE_IFREG:
      return TarEntryKind::regular;
    case AE_IFLNK:
      return TarEntryKind::symlink;
    default:
      return TarEntryKind::other;
  }
}

std::string text_or_empty(const char* text) { return text != nullptr ? text : std::string(); }

}  // namespace

TarReader::TarReader(GzipMember& source) : state_(std::make_unique<State>(source)) {}

TarReader::~TarReader() = default;

Result<std::optional<TarEntry>> TarReader::next() {
  State& s = *state_;
  if (auto opened = s.open(); !opened) {
    // A stream that decodes to nothing at all is an archive without entries.
    if (!s.source_error && !s.saw_bytes) return std::nullopt;
    return fail(opened.error());
  }
  struct archive_entry* entry = nullptr;
  const int status = archive_read_next_header(s.archive, &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    if (!s.source_error && !s.saw_bytes) return std::nullopt;
    return fail(s.error_text());
  }
  TarEntry result;
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) path = archive_entry_pathname_utf8(entry);
  result.path = text_or_empty(path);
  result.kind = kind_of(entry);
  result.mode = archive_entry_perm(entry);
  if (archive_entry_mtime_is_set(entry))
    result.mtime = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
  if (result.kind == TarEntryKind::hardlink)
    result.link = text_or_empty(archive_entry_hardlink(entry));
  else if (result.kind == TarEntryKind::symlink)
    result.link = text_or_empty(archive_entry_symlink(entry));
  // A GNU header's real-size field overrides the size field of any entry, and the tar library
  // takes it unchecked: a negative one is as damaged as a negative size field.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) < 0)
    return fail("Tar entry has negative size");
  result.size =
      archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  s.entry_size = result.size;
  return result;
}

Result<std::optional<TarDataBlock>> TarReader::read_block() {
  State& s = *state_;
  const void* bytes = nullptr;
  size_t length = 0;
  la_int64_t offset = 0;
  const int status = archive_read_data_block(s.archive, &bytes, &length, &offset);
  if (status == ARCHIVE_EOF) return std::nullopt;
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return fail(s.error_text());
  // The data follow the size field while the length may come from the real-size field: data past
  // the length would write a longer file than the entry records.
  const auto at = static_cast<std::uint64_t>(offset);
  if (offset < 0 || at > s.entry_size || length > s.entry_size - at)
    return fail("Tar entry data run past its size");
  return TarDataBlock{static_cast<std::uint64_t>(offset),
                      {static_cast<const std::byte*>(bytes), length}};
}

}  // namespace vornhold::platform
