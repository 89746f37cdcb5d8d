/*
 * Checks a decoded manifest against the value rules: schema version and product, required versions
 * and timestamp, then each download entry, client executables and, when present, the runtime
 * section. Every check returns at its first failure with a message prefixed by the component and
 * platform key, so a manifest with several faults reports only the earliest in this order.
 */
#include "manifest/validate.hpp"

#include <algorithm>
#include <string>

#include "support/text.hpp"

namespace vornhold::manifest {
namespace {

constexpr std::uint32_t schema_version = 1;
constexpr std::string_view product_id = "vornhold";

// Control characters (U+0000 to U+001F, U+007F to U+009F) in UTF-8 text. A path that holds one
// is not what it looks like: the system reads a NUL as the end of the name, so "..\0x" names "..".
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes 0x00 to 0x1F and 0x7F cover the single-byte control characters.
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0)
      return true;
  }
  return false;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The prefix naming one platforms entry: "client.linux-x86_64: ".
std::string entry(std::string_view label, std::string_view key) {
  std::string out(label);
  out += '.';
  out += key;
  out += ": ";
  return out;
}

// Digest, size and url: the checks every download entry shares, in that order.
template <class Payload>
Result<void> validate_download(std::string_view label, const std::string& key,
                               const Payload& payload) {
  if (auto digest = validate_sha256(payload.sha256); !digest)
    return fail(entry(label, key) + digest.error());
  // A zero size is rejected for every entry, since no download here may be empty.
  if (payload.size == 0) return fail(entry(label, key) + "size must be > 0");
  if (payload.url.empty()) return fail(entry(label, key) + "url required");
  return {};
}

template <class Map>
Result<void> validate_downloads(std::string_view label, const Map& platforms) {
  // std::map walks keys in sorted byte order, so among several bad entries the one reported is the
  // one whose key sorts first.
  for (const auto& [key, payload] : platforms)
    if (auto ok = validate_download(label, key, payload); !ok) return ok;
  return {};
}

Result<void> validate_executables(const ClientComponent& client) {
  for (const auto& [key, payload] : client.platforms) {
    // Executables get no path-shape check here, only non-empty and free of control characters.
    if (payload.executable.empty()) return fail(entry("client", key) + "executable required");
    if (has_control_character(payload.executable))
      return fail(entry("client", key) + "executable must not contain control characters, got " +
                  text::quoted(payload.executable));
  }
  return {};
}

Result<void> validate_runtime(const RuntimeComponent& runtime) {
  if (runtime.version.empty()) return fail("runtime: version required");
  for (const auto& [key, payload] : runtime.platforms) {
    if (auto ok = validate_download("runtime", key, payload); !ok) return ok;
    // install_dir is checked after the shared download checks, so an entry with both a bad digest
    // and a bad directory reports the digest.
    if (auto dir = validate_install_dir(payload.install_dir); !dir)
      return fail(entry("runtime", key) + dir.error());
  }
  return {};
}

}  // namespace

Result<void> validate_manifest(const Manifest& manifest) {
  // Only schema version 1 is accepted; any other value fails before the rest is examined.
  if (manifest.schema_version != schema_version)
    return fail("unsupported manifest schema_version " + std::to_string(manifest.schema_version) +
                " (want 1)");
  if (manifest.product != product_id)
    return fail("unexpected product " + text::quoted(manifest.product));
  if (manifest.launcher.version.empty() || manifest.client.version.empty())
    return fail("manifest missing required version fields");
  if (manifest.generated_at.empty()) return fail("manifest missing generated_at");
  if (auto ok = validate_downloads("launcher", manifest.launcher.platforms); !ok) return ok;
  if (auto ok = validate_downloads("client", manifest.client.platforms); !ok) return ok;
  if (auto ok = validate_executables(manifest.client); !ok) return ok;
  // An absent runtime section passes; a present one must have a version and valid entries.
  if (manifest.runtime) return validate_runtime(*manifest.runtime);
  return {};
}

Result<void> validate_sha256(std::string_view digest) {
  // Length is checked first, so a 63-character digest reports its length rather than its
  // characters.
  if (digest.size() != 64)
    return fail("sha256 must be 64 hex chars, got " + std::to_string(digest.size()));
  if (!std::ranges::all_of(digest, is_hex_digit)) return fail("sha256 must be hexadecimal");
  // Uppercase hex passes the hex test above and is rejected only here, giving its own message.
  if (std::ranges::any_of(digest, [](char c) { return c >= 'A' && c <= 'F'; }))
    return fail("sha256 must be lowercase hex");
  return {};
}

Result<void> validate_install_dir(std::string_view name) {
  if (name.empty()) return fail("install_dir required");
  // Any '/' or '\\' fails, so "a/b" and "..\\x" are both refused, as are "." and "..", which would
  // name the parent or the runtime folder itself.
  if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == ".." ||
      has_control_character(name))
    return fail("install_dir must be a plain directory name, got " + text::quoted(name));
  return {};
}

}  // namespace vornhold::manifest
