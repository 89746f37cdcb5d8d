#include "payloads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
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

namespace {

// A uniform double in (0, 1).
double uniform(Random& random) {
  return (static_cast<double>(random.next() >> 11) + 0.5) * 0x1.0p-53;
}

// Standard normal, by Box-Muller.
double normal(Random& random) {
  return std::sqrt(-2 * std::log(uniform(random))) *
         std::cos(2 * std::numbers::pi * uniform(random));
}

// The Wine tree's own folders of a Proton runtime; the prefix template's two system folders hold
// links into the rest of the tree.
constexpr const char* kWineFolders[] = {
    "files/bin",
    "files/lib/wine/i386-unix",
    "files/lib/wine/i386-windows",
    "files/lib/wine/x86_64-unix",
    "files/lib/wine/x86_64-windows",
    "files/lib/wine/dxvk/i386-windows",
    "files/lib/wine/dxvk/x86_64-windows",
    "files/lib/wine/vkd3d-proton/x86_64-windows",
    "files/lib/i386-linux-gnu",
    "files/lib/x86_64-linux-gnu",
    "files/share/fonts",
    "files/share/wine/nls",
    "files/share/wine/fonts",
    "files/share/default_pfx/drive_c/windows/Fonts",
};
constexpr const char* kPrefixSystem32 = "files/share/default_pfx/drive_c/windows/system32";
constexpr const char* kPrefixSysWow64 = "files/share/default_pfx/drive_c/windows/syswow64";
constexpr std::size_t kWineFolderCount = std::size(kWineFolders);

// The folders that hold files: the Wine tree's own, then deep generated ones standing for the
// bundled .NET and browser runtimes with their many small files.
std::vector<std::filesystem::path> runtime_folders() {
  std::vector<std::filesystem::path> folders(std::begin(kWineFolders), std::end(kWineFolders));
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 6; ++b)
      for (int c = 0; c < 5; ++c)
        folders.push_back(std::filesystem::path("files/share/wine/mono/wine-mono/lib/mono") /
                          ("v" + std::to_string(a)) / ("pkg" + std::to_string(b)) /
                          ("part" + std::to_string(c)));
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 6; ++b)
      folders.push_back(std::filesystem::path("files/share/wine/gecko/wine-gecko/x86_64") /
                        ("m" + std::to_string(a)) / ("c" + std::to_string(b)));
  return folders;
}

// Sizes drawn from a log-normal distribution (the spread of a Proton tree: most files a few KiB,
// a few libraries tens of MiB), scaled so that they add up to `total` exactly, each at least 1
// byte.
std::vector<std::uint64_t> runtime_sizes(Random& random, std::uint64_t files, std::uint64_t total) {
  constexpr double kSigma = 2.3;
  std::vector<double> raw(files);
  double sum = 0;
  for (auto& value : raw) sum += value = std::exp(kSigma * normal(random));
  std::vector<std::uint64_t> sizes(files);
  std::uint64_t given = 0;
  for (std::uint64_t i = 0; i < files; ++i) {
    sizes[i] = std::max<std::uint64_t>(1, std::llround(raw[i] / sum * static_cast<double>(total)));
    given += sizes[i];
  }
  // Rounding leaves a few bytes over or under: the largest file takes up the difference.
  auto& largest = *std::max_element(sizes.begin(), sizes.end());
  largest = largest + total - given;
  return sizes;
}

}  // namespace

RuntimeShape make_runtime(const std::filesystem::path& root, std::uint64_t files,
                          std::uint64_t total) {
  if (files < 10 || total < files) throw std::runtime_error("too few files or bytes");
  Random random{0x7e57};
  const std::filesystem::path top = root / "proton-bench";
  const auto folders = runtime_folders();
  const auto sizes = runtime_sizes(random, files, total);
  for (const auto& folder : folders) std::filesystem::create_directories(top / folder);
  std::filesystem::create_directories(top / kPrefixSystem32);
  std::filesystem::create_directories(top / kPrefixSysWow64);

  RuntimeShape shape;
  std::vector<std::filesystem::path> written;
  std::vector<char> data;
  std::vector<std::uint64_t> words;
  for (std::uint64_t i = 0; i < files; ++i) {
    // Half the files in the Wine tree's own folders, half deep in the bundled runtimes.
    const std::size_t pick =
        random.next() % 2 == 0 ? random.next() % 16 : 16 + random.next() % (folders.size() - 16);
    const auto path = folders[pick] / ("file" + std::to_string(i) + (i % 3 == 0 ? ".so" : ".dll"));
    const std::uint64_t size = sizes[i];
    // About a third of the bytes are already compressed (fonts, images, cabinets): random bytes.
    const bool incompressible = 3 * (shape.incompressible_bytes + size / 2) < shape.bytes + size;
    if (incompressible) {
      words.resize(size / 8 + 1);
      random.fill(words);
      Output(top / path).write(words.data(), static_cast<std::size_t>(size));
      shape.incompressible_bytes += size;
    } else {
      fill_code_like(random, data, static_cast<std::size_t>(size));
      Output(top / path).write(data.data(), data.size());
    }
    // A tenth are programs and shared objects marked executable.
    if (i % 10 == 3) {
      std::filesystem::permissions(top / path, std::filesystem::perms(0755));
      ++shape.executables;
    }
    shape.bytes += size;
    ++shape.files;
    written.push_back(path);
  }
  // Relative symbolic links, one for every twentieth file, as the prefix template and the
  // versioned libraries have them: across the tree (up and down again) and beside their target.
  for (std::uint64_t i = 0; i < files / 20; ++i) {
    const auto& target = written[random.next() % written.size()];
    const bool beside = i % 2 == 0;
    const std::filesystem::path link =
        beside ? target.parent_path() / ("link" + std::to_string(i) + target.extension().string())
               : std::filesystem::path(i % 4 == 1 ? kPrefixSystem32 : kPrefixSysWow64) /
                     ("link" + std::to_string(i) + ".dll");
    std::filesystem::create_symlink(target.lexically_relative(link.parent_path()), top / link);
    ++shape.links;
  }
  data.assign({'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  write_whole(top / "proton", data);
  std::filesystem::permissions(top / "proton", std::filesystem::perms(0755));
  return shape;
}

}  // namespace vornhold::bench
