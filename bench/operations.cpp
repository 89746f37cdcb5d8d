/*
 * Runs single launcher operations as process entry points for the benchmark. Each one returns 0 on
 * success, or prints the error to standard error and returns 1 through report. Downloads receive a
 * handle that discards every event, so no window is needed.
 */
#include "operations.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "download/download_file.hpp"
#include "download/progress.hpp"
#include "download/sha256_file.hpp"
#include "install/zip_extract.hpp"
#include "platform/linux/runtime_archive.hpp"
#include "support/fs.hpp"

namespace vornhold::bench {

namespace {

// Stands in for the window: receives every event, as the shell would, and keeps none.
class DroppingHandle : public lib::AppHandle {
 public:
  // Both the event name and its payload are ignored.
  void emit(std::string_view, std::string) override {}
};

int report(const Result<void>& outcome) {
  if (outcome) return 0;
  std::fprintf(stderr, "%s\n", outcome.error().c_str());
  return 1;
}

}  // namespace

// Uses the launcher's own progress event name, so events are built as usual and only their
// delivery is dropped.
int run_download(const std::string& url, std::uint64_t size, const std::string& sha256,
                 const std::filesystem::path& out) {
  DroppingHandle handle;
  const download::DownloadRequest request{url, sha256, size, out,
                                          std::string(download::download_progress_event)};
  auto fetched = download::download_file(request, handle);
  // The fetched value is discarded; only its success or its error text is kept.
  return report(fetched ? Result<void>() : std::unexpected(fetched.error()));
}

int run_sha256(const std::filesystem::path& file) {
  auto digest = download::sha256_file(file);
  if (!digest) return report(std::unexpected(digest.error()));
  // On success the digest goes to standard output and nothing to standard error.
  std::printf("%s\n", digest->c_str());
  return 0;
}

int run_extract(const std::filesystem::path& archive, const std::filesystem::path& destination) {
  // The destination is created first, whether or not the archive then opens.
  std::filesystem::create_directories(destination);
  const support::UniqueFd file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  // errno is read right after the failed open, before any other call can change it.
  if (file.get() < 0) return report(fail("open zip: " + support::os_error_text(errno)));
  return report(install::extract_zip(file.get(), destination));
}

int run_extract_runtime(const std::filesystem::path& archive,
                        const std::filesystem::path& destination) {
  std::filesystem::create_directories(destination);
  // A failure to open the runtime tarball is reported before extraction is tried.
  auto file = platform::open_runtime_tarball(archive);
  if (!file) return report(std::unexpected(file.error()));
  return report(platform::extract_runtime_tarball(file->get(), destination));
}

}  // namespace vornhold::bench
