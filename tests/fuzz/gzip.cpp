// The runtime archive's gzip member, decoded to its end from an in-memory file.
#include <memory>

#include "fuzz_support.hpp"
#include "platform/linux/gzip_member.hpp"

using namespace vornhold;

namespace {

// The launcher's own call: the decoder reads the open file, which it does not own.
std::unique_ptr<platform::GzipMember> open_member(int file) {
  return std::make_unique<platform::GzipMember>(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const support::UniqueFd file = fuzz::memory_file(fuzz::as_text(data, size));
  const auto member = open_member(file.get());
  for (;;) {
    auto piece = member->read();
    if (!piece) {
      // A failure stays a failure.
      auto again = member->read();
      FUZZ_CHECK(!again && again.error() == piece.error());
      break;
    }
    if (piece->empty()) break;
  }
  return 0;
}
