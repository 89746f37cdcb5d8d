#include "install/zip_reader.hpp"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "install/cp437.hpp"
#include "support/fs.hpp"

namespace vornhold::install {

namespace {

std::string invalid_archive(const std::string& reason) { return "invalid Zip archive: " + reason; }

std::string unsupported_archive(const std::string& reason) {
  return "unsupported Zip archive: " + reason;
}

std::string password_required() { return unsupported_archive("Password required to decrypt file"); }

std::string method_not_supported() {
  return unsupported_archive("Compression method not supported");
}

// Failures while the directory, an entry's record or its local header are read. Input and output
// failures do not show their cause.
std::string reader_error(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return invalid_archive("Not a zip archive");
    case ZIP_ER_INCONS:
      return invalid_archive("Zip archive inconsistent");
    case ZIP_ER_MULTIDISK:
      return unsupported_archive("Multi-disk zip archives not supported");
    case ZIP_ER_COMPNOTSUPP:
      return method_not_supported();
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
      return password_required();
    case ZIP_ER_WRONGPASSWD:
      return "provided password is incorrect";
    case ZIP_ER_NOENT:
    case ZIP_ER_INVAL:
    case ZIP_ER_DELETED:
      return "specified file not found in archive";
    default:
      return "i/o error";
  }
}

std::string reader_error(zip* archive) {
  std::string text = reader_error(zip_error_code_zip(zip_get_error(archive)));
  zip_error_clear(archive);
  return text;
}

// Failures while an entry's data are read.
std::string data_error(const zip_error_t* error) {
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
    // Data whose length disagrees with the entry's record fail its check as surely as a CRC-32.
    case ZIP_ER_INCONS:
      return "Invalid checksum";
    case ZIP_ER_ZLIB:
      if (zip_error_code_system(error) == Z_BUF_ERROR) return "incomplete deflate stream";
      return "corrupt deflate stream";
    case ZIP_ER_COMPRESSED_DATA:
      return "corrupt deflate stream";
    case ZIP_ER_EOF:
      return "incomplete deflate stream";
    case ZIP_ER_MEMORY:
      return support::os_error_text(ENOMEM);
    default:
      break;
  }
  int system_error = zip_error_code_system(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && system_error != 0)
    return support::os_error_text(system_error);
  return support::os_error_text(EIO);
}

// libzip keeps an entry's UTF-8 flag to itself, but its strict decoding converts exactly the names
// that are neither flagged nor plain ASCII. A name that comes back unchanged is therefore text as
// it stands; any other is decoded here from code page 437.
Result<std::string> entry_name(zip* archive, std::uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return fail(reader_error(archive));
  const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  if (strict == nullptr) return fail(reader_error(archive));
  if (std::strcmp(raw, strict) == 0) return std::string(raw);
  return cp437_to_utf8(raw);
}

// Decryption is refused outright; other methods than stored and deflate are refused even where
// libzip could decode them, so that a data failure is always one the launcher can name.
Result<void> check_readable(zip* archive, std::uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0)
    return fail(reader_error(archive));
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    return fail(password_required());
  if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE)
    return fail(method_not_supported());
  return {};
}

}  // namespace

void ZipEntry::Close::operator()(zip_file* file) const { zip_fclose(file); }

Result<std::size_t> ZipEntry::read(std::span<char> buffer) {
  zip_int64_t count = zip_fread(file_.get(), buffer.data(), buffer.size());
  if (count < 0) return fail(data_error(zip_file_get_error(file_.get())));
  return static_cast<std::size_t>(count);
}

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

// libzip's own descriptor entry point duplicates the descriptor without close-on-exec, which
// would hand the archive to every process started meanwhile; a stream over the caller's
// descriptor keeps its flags.
Result<ZipArchive> ZipArchive::read(int fd) {
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    ::close(fd);
    return fail(reader_error(ZIP_ER_OPEN));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(stream);
    return fail(reader_error(zip_error_code_zip(&error)));
  }
  zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // closes the stream
    int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return fail(reader_error(code));
  }
  zip_error_fini(&error);
  ZipArchive result;
  result.archive_.reset(archive);
  return result;
}

std::uint64_t ZipArchive::entry_count() const {
  zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipEntry> ZipArchive::entry(std::uint64_t index) const {
  zip* archive = archive_.get();
  if (auto readable = check_readable(archive, index); !readable) return fail(readable.error());
  ZipEntry entry;
  auto name = entry_name(archive, index);
  if (!name) return fail(name.error());
  entry.name_ = std::move(*name);
  if (zip_file_get_external_attributes(archive, index, 0, &entry.host_system_,
                                       &entry.external_attributes_) != 0)
    return fail(reader_error(archive));
  entry.file_.reset(zip_fopen_index(archive, index, 0));
  if (!entry.file_) return fail(reader_error(archive));
  return entry;
}

}  // namespace vornhold::install
