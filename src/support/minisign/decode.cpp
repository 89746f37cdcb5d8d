#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "support/minisign/minisign.hpp"

namespace vornhold::support::minisign {

namespace {

constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Exactly `size` bytes from canonical, padded base64 with nothing else in the text: no white
// space, no stray bits in the last character.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, std::size_t size) {
  // The buffer holds exactly `size` bytes: text decoding to more makes sodium_base642bin fail, and
  // text decoding to fewer is caught by `length != size`.
  std::vector<unsigned char> bytes(size);
  std::size_t length = 0;
  const char* end = nullptr;
  // A null ignore set allows no white space, and `end` must reach the end of the text, so trailing
  // characters are refused rather than dropped.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size)
    return std::nullopt;
  return bytes;
}

template <std::size_t N>
void take(std::array<unsigned char, N>& to, const std::vector<unsigned char>& from,
          std::size_t offset) {
  // Precondition: offset + N is at most from.size(). The callers keep to it: 2+8 and 10+32 end
  // within 42 bytes, 2+8 and 10+64 within 74, and 0+64 within 64.
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

bool is_known_algorithm(const std::vector<unsigned char>& bytes) {
  // Both the legacy and the prehashed forms pass here; only verify refuses the legacy one. Callers
  // pass at least two bytes.
  return bytes[0] == 'E' && (bytes[1] == 'd' || bytes[1] == 'D');
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The first four lines, split at LF, each without a CR that stood right before its LF.
std::optional<std::array<std::string_view, 4>> first_four_lines(std::string_view text) {
  std::array<std::string_view, 4> lines;
  std::size_t count = 0;
  std::size_t start = 0;
  while (count < lines.size()) {
    const auto lf = text.find('\n', start);
    // With no LF left, substr takes the rest of the text. A CR is dropped only before an LF, so a
    // last line without an LF keeps a trailing CR, and anything after the fourth line is ignored.
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines[count++] = line;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // Fewer than four lines fails: "a\nb\nc" stops with count 3.
  if (count < lines.size()) return std::nullopt;
  return lines;
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  const auto bytes = decode_base64(text, 42);
  if (!bytes) return fail(std::string(invalid_encoding));
  // A public key must carry "Ed"; signatures may carry "Ed" or "ED".
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail(std::string(unsupported_algorithm));
  PublicKey key;
  take(key.key_id, *bytes, 2);
  take(key.key, *bytes, 10);
  return key;
}

Result<Signature> decode_signature(std::string_view text) {
  const auto lines = first_four_lines(text);
  if (!lines) return fail(std::string(invalid_encoding));
  const auto signature_bytes = decode_base64((*lines)[1], 74);
  if (!signature_bytes) return fail(std::string(invalid_encoding));
  if (!is_known_algorithm(*signature_bytes)) return fail(std::string(unsupported_algorithm));
  // The trusted comment may be empty; everything after the prefix is kept unchanged, because the
  // global signature covers exactly those bytes.
  if (!(*lines)[2].starts_with(trusted_prefix)) return fail(std::string(invalid_encoding));
  const auto global_bytes = decode_base64((*lines)[3], 64);
  if (!global_bytes) return fail(std::string(invalid_encoding));

  Signature signature;
  take(signature.algorithm, *signature_bytes, 0);
  take(signature.key_id, *signature_bytes, 2);
  take(signature.signature, *signature_bytes, 10);
  signature.trusted_comment = std::string((*lines)[2].substr(trusted_prefix.size()));
  take(signature.global_signature, *global_bytes, 0);
  return signature;
}

}  // namespace vornhold::support::minisign
