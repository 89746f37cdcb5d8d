// The release manifest document as the fetch reads it once its signature has matched: decoded,
// validated, and the client download for this platform picked.
#include "manifest/manifest.hpp"

#include "fuzz_support.hpp"
#include "manifest/payload.hpp"
#include "manifest/validate.hpp"

using namespace vornhold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = manifest::parse_manifest(fuzz::as_text(data, size));
  if (!parsed) return 0;
  FUZZ_CHECK(manifest::clone_manifest(*parsed) == *parsed);
  if (!manifest::validate_manifest(*parsed)) return 0;
  auto payload = manifest::client_payload_for(*parsed);
  if (payload) FUZZ_CHECK(manifest::validate_sha256((*payload)->sha256).has_value());
  return 0;
}
