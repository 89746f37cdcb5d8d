// The runtime archive unpacked as the runtime install unpacks it, into a destination below the
// target's own temporary directory: nothing may land beside the destination, no hard link may
// reach a file outside it, and nothing written may be set-user-ID, set-group-ID or
// world-writable. The input is the tar stream; the target wraps it in gzip.
#include <sys/stat.h>

#include <algorithm>

#include "fuzz_support.hpp"
#include "gzip_wrap.hpp"
#include "platform/linux/runtime_archive.hpp"

using namespace vornhold;
namespace fs = std::filesystem;

namespace {

// The launcher's own call, on the archive file below the temporary directory, opened as the
// download hands it over.
Result<void> extract(const fs::path& archive, const fs::path& destination) {
  auto file = platform::open_runtime_tarball(archive);
  FUZZ_CHECK(file.has_value());
  return platform::extract_runtime_tarball(file->get(), destination);
}

fuzz::TempRoot& temp_root() {
  static fuzz::TempRoot root("tar-unpack");
  // The widest mask: whatever the archive asks, the unpacking alone must keep modes safe.
  static const mode_t mask = ::umask(0);
  (void)mask;
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TempRoot& root = temp_root();
  const fs::path archive = root.path() / "runtime.tar.gz";
  const fs::path destination = root.path() / "staging";
  fuzz::write_file(archive, fuzz::gzip_wrap(fuzz::as_text(data, size)));
  FUZZ_CHECK(fs::create_directory(destination));
  (void)extract(archive, destination);
  auto names = fuzz::names_in(root.path());
  std::ranges::sort(names);
  FUZZ_CHECK((names == std::vector<std::string>{"runtime.tar.gz", "staging"}));
  fuzz::check_written_modes(destination);
  fuzz::check_links_inside(destination);
  root.empty();
  return 0;
}
