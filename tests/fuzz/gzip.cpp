// The runtime archive's gzip member, decoded to its end from an in-memory file.
#include "fuzz_support.hpp"
#include "platform/linux/gzip_member.hpp"

using namespace vornhold;

namespace {

// The launcher's own call: the decoder takes over the open file.
platform::GzipMember open_member(support::UniqueFd file) {
  return platform::GzipMember(std::move(file));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::GzipMember member = open_member(fuzz::memory_file(fuzz::as_text(data, size)));
  for (;;) {
    auto piece = member.read();
    if (!piece) {
      // A failure stays a failure.
      auto again = member.read();
      FUZZ_CHECK(!again && again.error() == piece.error());
      break;
    }
    if (piece->empty()) break;
  }
  return 0;
}
