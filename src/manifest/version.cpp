/*
 * Strips one leading 'v', parses both texts as semantic versions and reports an update only when
 * the offered one orders strictly after the installed one.
 */
#include "manifest/version.hpp"

#include "manifest/semver.hpp"

namespace vornhold::manifest {
namespace {

std::string_view without_v(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace

bool needs_update(std::string_view offered, std::optional<std::string_view> installed) {
  auto offered_version = parse_semver(without_v(offered));
  // An unparsable offer updates unless its raw text equals the installed text exactly.
  if (!offered_version) return !(installed && *installed == offered);
  if (!installed) return true;
  auto installed_version = parse_semver(without_v(*installed));
  if (!installed_version) return true;
  return compare_semver(*offered_version, *installed_version) > 0;
}

}  // namespace vornhold::manifest
