// The tar header reader (ustar, GNU and PAX headers, long names, sparse files) over the decoded
// gzip member, every entry's data read to its end. The input is the tar stream itself.
#include "platform/linux/tar_reader.hpp"

#include <memory>

#include "fuzz_support.hpp"
#include "gzip_wrap.hpp"

using namespace vornhold;

namespace {

// The launcher's own call: the decoder reads the open file, which it does not own.
std::unique_ptr<platform::GzipMember> open_member(int file) {
  return std::make_unique<platform::GzipMember>(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::UniqueFd file = fuzz::memory_file(fuzz::gzip_wrap(fuzz::as_text(data, size)));
  const auto member = open_member(file.get());
  platform::TarReader reader(*member);
  for (;;) {
    auto entry = reader.next();
    if (!entry || !*entry) break;
    std::uint64_t written_to = 0;
    for (;;) {
      auto block = reader.read_block();
      if (!block || !*block) break;
      // Data blocks lie within the file's declared length, each after the one before: a
      // sparse map may leave holes but never places two pieces on the same bytes.
      FUZZ_CHECK((*block)->offset <= (*entry)->size &&
                 (*block)->bytes.size() <= (*entry)->size - (*block)->offset);
      FUZZ_CHECK((*block)->offset >= written_to);
      written_to = (*block)->offset + (*block)->bytes.size();
    }
  }
  return 0;
}
