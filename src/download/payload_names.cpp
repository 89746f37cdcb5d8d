#include "download/payload_names.hpp"

#include <string>

#include "manifest/payload.hpp"
#include "support/text.hpp"

namespace vornhold::download {

namespace {

// The setup image of this platform is an AppImage.
constexpr std::string_view launcher_setup_suffix = "-setup.AppImage";

Result<DownloadNames> names(const std::filesystem::path& dir, std::string_view version,
                            std::string_view prefix, std::string_view suffix) {
  if (auto ok = check_download_version(version); !ok) return fail(ok.error());
  std::string final_name = std::string(prefix) + "-" + std::string(manifest::platform_key) + "-" +
                           std::string(version) + std::string(suffix);
  return DownloadNames{dir / (final_name + ".partial"), dir / final_name};
}

}  // namespace

// A "/" would point into another directory and a NUL byte would cut the name short: either way
// the file would not be the one the caller means.
Result<void> check_download_version(std::string_view version) {
  if (version.find('/') == std::string_view::npos && version.find('\0') == std::string_view::npos)
    return {};
  return fail("version " + text::quoted(version) + " cannot be used in a download file name");
}

Result<DownloadNames> client_download_names(const std::filesystem::path& dir,
                                            std::string_view version) {
  return names(dir, version, "client", ".zip");
}

Result<DownloadNames> runtime_download_names(const std::filesystem::path& dir,
                                             std::string_view version) {
  return names(dir, version, "runtime", ".tar.gz");
}

Result<DownloadNames> launcher_download_names(const std::filesystem::path& dir,
                                              std::string_view version) {
  return names(dir, version, "launcher", launcher_setup_suffix);
}

}  // namespace vornhold::download
