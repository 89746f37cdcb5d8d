// The launcher's own operations as the benchmark runs them, one per process so that each one's
// time and peak memory are its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vornhold::bench {

// download_file into `out`, with the launcher's settings; progress events are dropped.
int run_download(const std::string& url, std::uint64_t size, const std::string& sha256,
                 const std::filesystem::path& out);

// sha256_file, digest printed.
int run_sha256(const std::filesystem::path& file);

// extract_zip into `destination` (created).
int run_extract(const std::filesystem::path& archive, const std::filesystem::path& destination);

// The launcher's runtime-archive (.tar.gz) extraction into DIR.
int run_extract_runtime(const std::filesystem::path& archive,
                        const std::filesystem::path& destination);

}  // namespace vornhold::bench
