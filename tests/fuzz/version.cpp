// Version texts from the manifest and the installed client: the update decision, the semantic
// version order behind it, and the download file names a version becomes part of. An input is
// the offered version, then (after a NUL) the installed one.
#include "manifest/version.hpp"

#include <compare>

#include "download/payload_names.hpp"
#include "fuzz_support.hpp"
#include "manifest/semver.hpp"

using namespace vornhold;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split(fuzz::as_text(data, size), 2);
  const std::string_view offered = parts[0];
  std::optional<std::string_view> installed;
  if (parts.size() > 1) installed = parts[1];

  const bool update = manifest::needs_update(offered, installed);
  if (!installed) FUZZ_CHECK(update);
  if (installed && *installed == offered) FUZZ_CHECK(!update);

  auto a = manifest::parse_semver(offered);
  auto b = installed ? manifest::parse_semver(*installed) : std::nullopt;
  if (a) {
    FUZZ_CHECK(manifest::compare_semver(*a, *a) == std::strong_ordering::equal);
  }
  if (a && b) {
    // An order: swapping the two reverses the answer.
    const auto ab = manifest::compare_semver(*a, *b);
    const auto ba = manifest::compare_semver(*b, *a);
    FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
  }

  // A version may name a file of the downloads directory, never a path out of it.
  const std::filesystem::path dir = "/downloads";
  for (auto names : {download::client_download_names(dir, offered),
                     download::runtime_download_names(dir, offered),
                     download::launcher_download_names(dir, offered)}) {
    if (!names) continue;
    FUZZ_CHECK(names->final.parent_path() == dir && names->partial.parent_path() == dir);
  }
  return 0;
}
