#include "download/partial_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornhold::download {

Result<PartialFile> PartialFile::open(const std::filesystem::path& path, int flags) {
  auto fd = support::open_regular_file(path, O_RDWR | flags, 0666);
  if (!fd) return fail(fd.error());
  return PartialFile(std::move(*fd));
}

Result<PartialFile> PartialFile::create(const std::filesystem::path& path) {
  return open(path, O_CREAT | O_TRUNC);
}

Result<PartialFile> PartialFile::open_append(const std::filesystem::path& path) {
  return open(path, O_APPEND);
}

Result<void> PartialFile::append(std::string_view bytes) {
  return support::write_all(fd_.get(), bytes);
}

std::uint64_t file_length(const std::filesystem::path& path) {
  auto status = support::file_status(path);
  return status ? status->size : 0;
}

std::uint64_t file_length(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace vornhold::download
