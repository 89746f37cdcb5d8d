#include "payloads.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornhold::bench {

namespace {

// splitmix64: plenty random for incompressible filler, and gigabytes per second.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  void fill(std::vector<std::uint64_t>& words) {
    for (auto& word : words) word = next();
  }
};

class Output {
 public:
  explicit Output(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
  }
  ~Output() { std::fclose(file_); }
  void write(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) throw std::runtime_error("write failed");
  }

 private:
  std::FILE* file_;
};

// Bytes like machine code to a compressor: sixteen common byte values (four bits each, so the
// entropy coder halves them) with short repeats of recent data, so inflate does real work on
// both literals and matches instead of copying stored blocks.
void fill_code_like(Random& random, std::vector<char>& out, std::size_t size) {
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

void write_whole(const std::filesystem::path& path, const std::vector<char>& data) {
  std::filesystem::create_directories(path.parent_path());
  Output(path).write(data.data(), data.size());
}

}  // namespace

void make_file(const std::filesystem::path& path, std::uint64_t size) {
  Output out(path);
  Random random{0x5eed};
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::uint64_t left = size; left > 0;) {
    random.fill(block);
    const std::size_t now =
        static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
    out.write(block.data(), now);
    left -= now;
  }
}

void make_tree(const std::filesystem::path& root, std::uint64_t files, std::uint64_t total) {
  Random random{0x7ee};
  const std::uint64_t mean = total / files;
  std::vector<std::uint64_t> words((mean * 2) / 8 + 1);
  const std::string pattern = "vornhold asset data 0123456789 ";
  std::uint64_t spread = 0;
  for (std::uint64_t i = 0; i < files; ++i) {
    // Pairs of files share out twice the mean between them, from half to one and a half times
    // it; the last file also takes the remainder of the division.
    if (i % 2 == 0) spread = random.next() % (mean / 2 + 1);
    std::uint64_t size = i % 2 == 0 ? mean - spread : mean + spread;
    if (i + 1 == files) size = total - mean * (files - 1) + (i % 2 == 1 ? spread : 0);
    size = std::min<std::uint64_t>(size, words.size() * 8);
    const auto dir = root / ("dir" + std::to_string(i % 100));
    std::filesystem::create_directories(dir);
    Output out(dir / ("file" + std::to_string(i) + ".bin"));
    random.fill(words);
    auto* bytes = reinterpret_cast<char*>(words.data());
    for (std::uint64_t at = size / 2; at < size; ++at) bytes[at] = pattern[at % pattern.size()];
    out.write(bytes, static_cast<std::size_t>(size));
  }
}

// A few large libraries hold most of the bytes; the rest are small files across many
// directories, with links between them, as in a Proton runtime.
void make_runtime(const std::filesystem::path& root, std::uint64_t files, std::uint64_t total) {
  static constexpr int kLargeShare[] = {20, 15, 12, 10, 10, 8, 8, 7};  // percent of the total
  constexpr std::uint64_t kLargeCount = std::size(kLargeShare);
  if (files <= kLargeCount) throw std::runtime_error("too few files");
  Random random{0x7e57};
  std::vector<char> data;
  const std::filesystem::path top = root / "proton-bench";
  std::uint64_t large_total = 0;
  for (std::uint64_t i = 0; i < kLargeCount; ++i) {
    const std::uint64_t size = total / 100 * static_cast<std::uint64_t>(kLargeShare[i]);
    large_total += size;
    fill_code_like(random, data, size);
    write_whole(top / "files/lib64/wine/x86_64-unix" / ("lib" + std::to_string(i) + ".so"), data);
  }
  const std::uint64_t small_files = files - kLargeCount;
  const std::uint64_t mean = (total - large_total) / small_files;
  std::uint64_t written = large_total;
  for (std::uint64_t i = 0; i < small_files; ++i) {
    std::uint64_t size = mean / 4 + random.next() % (mean * 3 / 2 + 1);
    if (i + 1 == small_files) size = total > written ? total - written : 0;
    size = std::min(size, total > written ? total - written : 0);
    written += size;
    fill_code_like(random, data, static_cast<std::size_t>(size));
    const std::filesystem::path dir =
        top / "files/share/wine" / ("d" + std::to_string(i % 60)) / ("s" + std::to_string(i % 7));
    write_whole(dir / ("file" + std::to_string(i) + ".dll"), data);
    if (i % 100 == 0)
      std::filesystem::create_symlink(
          "s" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".dll",
          dir.parent_path() / ("link" + std::to_string(i)));
  }
  data.assign({'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  write_whole(top / "proton", data);
  std::filesystem::permissions(top / "proton", std::filesystem::perms(0755));
}

}  // namespace vornhold::bench
