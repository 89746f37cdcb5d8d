#include "platform/linux/runtime_archive.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "platform/linux/gzip_member.hpp"
#include "platform/linux/tar_reader.hpp"
#include "platform/linux/tar_unpack.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace vornhold::platform {

namespace {

// The check looks at the recorded path alone; links already written are the unpacker's concern.
bool escapes(std::string_view path) {
  if (path.starts_with('/')) return true;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    if (path.substr(0, end) == "..") return true;
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
  }
  return false;
}

}  // namespace

Result<support::UniqueFd> open_runtime_tarball(const std::filesystem::path& path) {
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail("open runtime tarball: " + support::os_error_text(errno));
  return file;
}

Result<void> extract_runtime_tarball(int archive, const std::filesystem::path& destination) {
  // Declared first, so it goes last: the decoding thread is stopped and joined after the reader
  // and the writer are done with its buffers.
  GzipMemberAhead decoded(archive);
  TarReader reader(decoded);
  TarUnpacker unpacker(destination);
  for (;;) {
    auto entry = reader.next();
    if (!entry) return fail("runtime tarball entry: " + entry.error());
    if (!*entry) return {};
    const std::string& path = (*entry)->path;
    if (escapes(path))
      return fail("runtime tarball entry escapes install dir: " + text::lossy_utf8(path));
    auto outcome = unpacker.unpack_in(**entry, reader);
    if (!outcome) return fail("extract " + text::lossy_utf8(path) + ": " + outcome.error());
    if (*outcome == UnpackOutcome::declined)
      return fail("runtime tarball entry refused: " + text::lossy_utf8(path));
  }
}

}  // namespace vornhold::platform
