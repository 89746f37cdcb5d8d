// The zip reader over an in-memory file: the end records, the central directory, and every
// entry's data read to its end, as the client install reads them.
#include "install/zip_reader.hpp"

#include <array>

#include "fuzz_support.hpp"

using namespace vornhold;

namespace {

// The launcher's own call: the archive read from an open descriptor that it takes over.
Result<install::ZipArchive> open_archive(support::UniqueFd file) {
  return install::ZipArchive::read(file.release());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto archive = open_archive(fuzz::memory_file(fuzz::as_text(data, size)));
  if (!archive) return 0;
  FUZZ_CHECK(archive->entry_count() <= size);
  std::array<char, 16384> buffer;
  for (std::uint64_t index = 0; index < archive->entry_count(); ++index) {
    auto entry = archive->entry(index);
    if (!entry) continue;
    (void)entry->name();
    for (;;) {
      auto got = entry->read(buffer);
      if (!got || *got == 0) break;
      FUZZ_CHECK(*got <= buffer.size());
    }
  }
  return 0;
}
