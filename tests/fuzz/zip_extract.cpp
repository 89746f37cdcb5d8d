// The client archive unpacked as the client install unpacks it, into a destination below the
// target's own temporary directory: nothing may land beside the destination, and nothing written
// may be set-user-ID, set-group-ID or world-writable.
#include "install/zip_extract.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "fuzz_support.hpp"

using namespace vornhold;
namespace fs = std::filesystem;

namespace {

// The launcher's own call, on the archive file below the temporary directory, opened as the
// download hands it over.
Result<void> extract(const fs::path& archive, const fs::path& destination) {
  const support::UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  FUZZ_CHECK(file.get() >= 0);
  return install::extract_zip(file.get(), destination);
}

fuzz::TempRoot& temp_root() {
  static fuzz::TempRoot root("zip-extract");
  // The widest mask: whatever the archive asks, the extraction alone must keep modes safe.
  static const mode_t mask = ::umask(0);
  (void)mask;
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TempRoot& root = temp_root();
  const fs::path archive = root.path() / "client.zip";
  const fs::path destination = root.path() / "staging";
  fuzz::write_file(archive, fuzz::as_text(data, size));
  FUZZ_CHECK(fs::create_directory(destination));
  (void)extract(archive, destination);
  auto names = fuzz::names_in(root.path());
  std::ranges::sort(names);
  FUZZ_CHECK((names == std::vector<std::string>{"client.zip", "staging"}));
  fuzz::check_written_modes(destination);
  root.empty();
  return 0;
}
