// Generated benchmark inputs: one large file, and a tree of many files for an archive.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vornhold::bench {

// `size` bytes that no compressor shrinks, fast to make.
void make_file(const std::filesystem::path& path, std::uint64_t size);

// `files` files adding up to `total` bytes, in 100 folders, of varied sizes; half of each file's
// bytes repeat, so deflate has work to do and the archive is smaller than the tree.
void make_tree(const std::filesystem::path& root, std::uint64_t files, std::uint64_t total);

// What make_runtime made, for the benchmark's report.
struct RuntimeShape {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t incompressible_bytes = 0;
  std::uint64_t executables = 0;
  std::uint64_t links = 0;
};

// A Proton-shaped runtime under root/proton-bench, the same bytes on every run: `files` files
// adding up to `total` bytes, their sizes log-normal from a byte to tens of MiB, about a third of
// the bytes incompressible and the rest like machine code, in nested folders, a tenth executable,
// and a relative symbolic link for every twentieth file.
RuntimeShape make_runtime(const std::filesystem::path& root, std::uint64_t files,
                          std::uint64_t total);

}  // namespace vornhold::bench
