// The runtime-archive benchmark tool that bench/run.sh drives: it makes a Proton-shaped tree
// whose files compress about 2:1 and runs the launcher's extraction of the archive made from it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/runtime_archive.hpp"

namespace {

namespace fs = std::filesystem;

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

// Bytes like machine code to a compressor: sixteen common byte values (four bits each, so the
// entropy coder halves them) with short repeats of recent data, so inflate does real work on
// both literals and matches instead of copying stored blocks.
void fill(Random& random, std::vector<char>& out, std::size_t size) {
  static constexpr unsigned char kCommon[16] = {0x00, 0xff, 0x48, 0x89, 0x8b, 0xe8, 0x0f, 0x24,
                                                0x44, 0x85, 0xc0, 0x74, 0x01, 0x20, 0x65, 0x73};
  out.resize(size);
  std::size_t at = 0;
  while (at < size) {
    if (at >= 8192 && random.next() % 8 == 0) {
      const std::size_t back = 64 + random.next() % 8000;
      const std::size_t length = std::min<std::size_t>(16 + random.next() % 48, size - at);
      std::memmove(out.data() + at, out.data() + at - back, length);
      at += length;
      continue;
    }
    std::uint64_t bits = random.next();
    for (int i = 0; i < 16 && at < size; ++i, bits >>= 4) out[at++] = kCommon[bits & 15];
  }
}

void write_file(const fs::path& path, const std::vector<char>& data) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  const bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

// A few large libraries hold most of the bytes; the rest are small files across many
// directories, with links between them, as in a Proton runtime.
void make_runtime(const fs::path& root, std::uint64_t files, std::uint64_t total) {
  static constexpr int kLargeShare[] = {20, 15, 12, 10, 10, 8, 8, 7};  // percent of the total
  constexpr std::uint64_t kLargeCount = std::size(kLargeShare);
  if (files <= kLargeCount) throw std::runtime_error("too few files");
  Random random{0x7e57};
  std::vector<char> data;
  const fs::path top = root / "proton-bench";
  std::uint64_t large_total = 0;
  for (std::uint64_t i = 0; i < kLargeCount; ++i) {
    const std::uint64_t size = total / 100 * static_cast<std::uint64_t>(kLargeShare[i]);
    large_total += size;
    fill(random, data, size);
    write_file(top / "files/lib64/wine/x86_64-unix" / ("lib" + std::to_string(i) + ".so"), data);
  }
  const std::uint64_t small_files = files - kLargeCount;
  const std::uint64_t mean = (total - large_total) / small_files;
  std::uint64_t written = large_total;
  for (std::uint64_t i = 0; i < small_files; ++i) {
    std::uint64_t size = mean / 4 + random.next() % (mean * 3 / 2 + 1);
    if (i + 1 == small_files) size = total > written ? total - written : 0;
    size = std::min(size, total > written ? total - written : 0);
    written += size;
    fill(random, data, static_cast<std::size_t>(size));
    const fs::path dir =
        top / "files/share/wine" / ("d" + std::to_string(i % 60)) / ("s" + std::to_string(i % 7));
    write_file(dir / ("file" + std::to_string(i) + ".dll"), data);
    if (i % 100 == 0)
      fs::create_symlink("s" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".dll",
                         dir.parent_path() / ("link" + std::to_string(i)));
  }
  data.assign({'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  write_file(top / "proton", data);
  fs::permissions(top / "proton", fs::perms(0755));
}

int usage() {
  std::fprintf(stderr,
               "usage: vornhold_tar_bench make-runtime DIR FILES BYTES\n"
               "       vornhold_tar_bench extract ARCHIVE DIR\n"
               "       vornhold_tar_bench idle\n");
  return 2;
}

int run(const std::vector<std::string>& args) {
  if (args.size() == 4 && args[0] == "make-runtime") {
    make_runtime(args[1], std::stoull(args[2]), std::stoull(args[3]));
    return 0;
  }
  // The tool with the launcher's libraries loaded and nothing done: the floor under its peak.
  if (args.size() == 1 && args[0] == "idle") return 0;
  if (args.size() == 3 && args[0] == "extract") {
    fs::create_directories(args[2]);
    auto done = vornhold::platform::extract_runtime_tarball(args[1], args[2]);
    if (done) return 0;
    std::fprintf(stderr, "extract: %s\n", done.error().c_str());
    return 1;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornhold_tar_bench: %s\n", error.what());
    return 1;
  }
}
