#include "operations.hpp"

#include <cstdio>

#include "download/download_file.hpp"
#include "download/progress.hpp"
#include "download/sha256_file.hpp"
#ifdef VORNHOLD_BENCH_EXTRACT
#include "install/zip_extract.hpp"
#endif

namespace vornhold::bench {

namespace {

// Stands in for the window: receives every event, as the shell would, and keeps none.
class DroppingHandle : public lib::AppHandle {
 public:
  void emit(std::string_view, std::string) override {}
};

int report(const Result<void>& outcome) {
  if (outcome) return 0;
  std::fprintf(stderr, "%s\n", outcome.error().c_str());
  return 1;
}

}  // namespace

int run_download(const std::string& url, std::uint64_t size, const std::string& sha256,
                 const std::filesystem::path& out) {
  DroppingHandle handle;
  const download::DownloadRequest request{url, sha256, size, out,
                                          std::string(download::download_progress_event)};
  return report(download::download_file(request, handle));
}

int run_sha256(const std::filesystem::path& file) {
  auto digest = download::sha256_file(file);
  if (!digest) return report(std::unexpected(digest.error()));
  std::printf("%s\n", digest->c_str());
  return 0;
}

int run_extract(const std::filesystem::path& archive, const std::filesystem::path& destination) {
#ifdef VORNHOLD_BENCH_EXTRACT
  std::filesystem::create_directories(destination);
  return report(install::extract_zip(archive, destination));
#else
  (void)archive;
  (void)destination;
  std::fprintf(stderr, "extract: the zip extraction is not part of this build\n");
  return 2;
#endif
}

}  // namespace vornhold::bench
