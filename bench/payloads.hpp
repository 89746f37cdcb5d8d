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

// A Proton-shaped runtime of `files` files adding up to `total` bytes under root/proton-bench: a
// few large libraries hold most of the bytes, the rest are small files with links among them,
// all compressing about 2:1 like machine code.
void make_runtime(const std::filesystem::path& root, std::uint64_t files, std::uint64_t total);

}  // namespace vornhold::bench
