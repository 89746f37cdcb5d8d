#include "payloads.hpp"

#include <cstdio>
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

}  // namespace vornhold::bench
