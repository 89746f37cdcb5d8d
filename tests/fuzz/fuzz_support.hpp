// What the fuzz targets share: the entry points, splitting one input into several texts, a
// failed-property abort, in-memory files and the one temporary directory a target may write in.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/fs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vornhold::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property that must hold for every input; breaking one is a finding like a crash.
[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}
#define FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::vornhold::fuzz::property_failed(#cond, __FILE__, __LINE__))

// The input cut at NUL bytes into at most `parts` texts (the last one keeps any further NULs).
// Fewer come back when the input holds fewer NULs, so a target can tell a missing text from an
// empty one.
inline std::vector<std::string_view> split(std::string_view input, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  out.push_back(input);
  return out;
}

// The bytes as an anonymous in-memory file, positioned at its start, for readers that take a
// descriptor.
inline support::UniqueFd memory_file(std::string_view bytes) {
  support::UniqueFd fd(::memfd_create("fuzz-input", MFD_CLOEXEC));
  if (fd.get() < 0) property_failed("memfd_create", __FILE__, __LINE__);
  if (!support::write_all(fd.get(), bytes) || ::lseek(fd.get(), 0, SEEK_SET) != 0)
    property_failed("write the in-memory file", __FILE__, __LINE__);
  return fd;
}

// Writes the input where a launcher function reads it (no sync: the file only has to be there).
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  support::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0 || !support::write_all(fd.get(), bytes))
    property_failed("write the input file", __FILE__, __LINE__);
}

// The one directory a target writes in, made when first used under $TMPDIR (else /tmp) and
// removed at exit. Its content is removed after each input so no input sees another's files.
class TempRoot {
 public:
  explicit TempRoot(std::string_view target) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vornhold-fuzz-" +
                          std::string(target) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) property_failed("mkdtemp", __FILE__, __LINE__);
    path_ = pattern;
  }
  ~TempRoot() {
    empty();
    ::rmdir(path_.c_str());
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Removes everything inside, whatever modes the input left on its directories.
  void empty() const {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(path_, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      remove_tree(it->path());
    }
  }

 private:
  static void remove_tree(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      ::chmod(path.c_str(), 0700);
      std::error_code ec;
      std::vector<std::filesystem::path> children;
      for (auto it = std::filesystem::directory_iterator(path, ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        children.push_back(it->path());
      }
      for (const auto& child : children) remove_tree(child);
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }

  std::filesystem::path path_;
};

// Every entry below `root`, links not followed: none may be set-user-ID, set-group-ID or
// world-writable, whatever the archive asked for.
inline void check_written_modes(const std::filesystem::path& root) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID | S_IWOTH)) == 0);
  }
}

// Every file below `root` with more than one name has all its names below `root`: a hard link
// that reached a file elsewhere would show as a link count the tree cannot account for.
inline void check_links_inside(const std::filesystem::path& root) {
  std::map<std::pair<dev_t, ino_t>, nlink_t> seen;
  std::map<std::pair<dev_t, ino_t>, nlink_t> counts;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    ++seen[id];
    counts[id] = st.st_nlink;
  }
  for (const auto& [id, names] : seen) FUZZ_CHECK(names == counts[id]);
}

// The names directly inside `dir`, for checking that nothing landed beside the destination.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace vornhold::fuzz
