// The minisign public-key and signature readers and the verifier, in the order the manifest
// fetch uses them. An input is the key text, a NUL, the signature file, a NUL and the signed data.
#include "support/minisign/minisign.hpp"

#include "fuzz_support.hpp"
#include "support/text.hpp"

using namespace vornhold;
namespace minisign = vornhold::support::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::as_text(data, size), 3);
  auto key = minisign::decode_public_key(parts[0]);
  if (parts.size() < 2) return 0;
  // The fetch refuses a signature body that is not UTF-8 before decoding it.
  if (!text::is_valid_utf8(parts[1])) return 0;
  auto signature = minisign::decode_signature(parts[1]);
  if (!key || !signature) return 0;
  auto verified = minisign::verify(*key, *signature, parts.size() > 2 ? parts[2] : "");
  if (verified) FUZZ_CHECK(signature->key_id == key->key_id);
  return 0;
}
