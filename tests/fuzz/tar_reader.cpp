// The tar header reader (ustar, GNU and PAX headers, long names, sparse files) over the decoded
// gzip member, every entry's data read to its end. The input is the tar stream itself.
#include "platform/linux/tar_reader.hpp"

#include "fuzz_support.hpp"
#include "gzip_wrap.hpp"

using namespace vornhold;

namespace {

// The launcher's own call: the decoder takes over the open file.
platform::GzipMember open_member(support::UniqueFd file) {
  return platform::GzipMember(std::move(file));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::GzipMember member =
      open_member(fuzz::memory_file(fuzz::gzip_wrap(fuzz::as_text(data, size))));
  platform::TarReader reader(member);
  for (;;) {
    auto entry = reader.next();
    if (!entry || !*entry) break;
    for (;;) {
      auto block = reader.read_block();
      if (!block || !*block) break;
      // Data blocks lie within the file's declared length.
      FUZZ_CHECK((*block)->offset <= (*entry)->size &&
                 (*block)->bytes.size() <= (*entry)->size - (*block)->offset);
    }
  }
  return 0;
}
