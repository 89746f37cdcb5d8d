// Removing a directory tree with a fixed number of descriptors, however deep it goes.
//
// A recursive walk keeps one open directory per level, so a tree deeper than the descriptor limit
// (a hostile archive needs only a few hundred bytes to make one) could never be removed. This walk
// holds the directory it works in and nothing more: it goes down by opening a child relative to
// it, and back up by opening "..", checked against the device and inode it noted on the way down,
// so a folder moved elsewhere meanwhile ends the removal instead of sending it outside the tree.
// Each folder is listed once: its files go at once and the names of its folders are kept, in
// memory, for the walk to come back to. Paths are never joined, so no length limit applies.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/fs.hpp"

namespace vornhold::support {

namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// Opens a directory without following a link at its name, and makes sure its owner may list and
// empty it: a tree whose folders had their owner bits taken away is still removed. The bits are
// given back through the folder already opened, so a link swapped in at the name meanwhile is
// never what changes.
UniqueFd open_directory(int at, const char* name) {
  UniqueFd held(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (held.get() < 0 || ::fstat(held.get(), &st) != 0) return UniqueFd();
  if ((st.st_mode & 0700) != 0700) {
    const std::string self = "/proc/self/fd/" + std::to_string(held.get());
    (void)::chmod(self.c_str(), (st.st_mode & 07777) | 0700);
  }
  return UniqueFd(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Removes every entry of `dir` that is not a directory and gives the names of those that are,
// or nothing when the listing fails.
std::optional<std::vector<std::string>> remove_files(int dir) {
  UniqueFd listing_fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing_fd.get() < 0) return std::nullopt;
  DIR* listing = ::fdopendir(listing_fd.get());
  if (listing == nullptr) return std::nullopt;
  listing_fd.release();
  std::optional<std::vector<std::string>> folders(std::in_place);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) folders.reset();
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      folders.reset();
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      folders->emplace_back(entry->d_name);
    } else if (::unlinkat(dir, entry->d_name, 0) != 0 && errno != ENOENT) {
      folders.reset();
      break;
    }
  }
  ::closedir(listing);
  return folders;
}

// A folder the walk stands in or above: its name in its parent, its identity, and the folders
// in it still to be removed. Only names are kept, never an open directory.
struct Level {
  std::string name;
  Identity identity;
  std::vector<std::string> folders;
};

// Empties the directory open as `top` at any depth; false at the first failure, with whatever
// could not be removed left in place.
bool empty_tree(UniqueFd top) {
  auto identity = identity_of(top.get());
  auto folders = remove_files(top.get());
  if (!identity || !folders) return false;
  std::vector<Level> levels;  // outermost first, the top itself at the bottom
  levels.push_back({"", *identity, std::move(*folders)});
  UniqueFd here = std::move(top);
  for (;;) {
    Level& level = levels.back();
    if (!level.folders.empty()) {
      std::string name = std::move(level.folders.back());
      level.folders.pop_back();
      UniqueFd below = open_directory(here.get(), name.c_str());
      if (below.get() < 0) return false;
      auto below_identity = identity_of(below.get());
      auto below_folders = remove_files(below.get());
      if (!below_identity || !below_folders) return false;
      levels.push_back({std::move(name), *below_identity, std::move(*below_folders)});
      here = std::move(below);
      continue;
    }
    if (levels.size() == 1) return true;
    // This folder is empty now: up to its parent, which must still be the folder it was entered
    // from, and remove it there.
    UniqueFd parent(::openat(here.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0 || identity_of(parent.get()) != levels[levels.size() - 2].identity)
      return false;
    if (::unlinkat(parent.get(), level.name.c_str(), AT_REMOVEDIR) != 0) return false;
    levels.pop_back();
    here = std::move(parent);
  }
}

}  // namespace

void remove_tree(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)::unlink(path.c_str());
    return;
  }
  UniqueFd top = open_directory(AT_FDCWD, path.c_str());
  if (top.get() < 0) return;
  if (empty_tree(std::move(top))) (void)::rmdir(path.c_str());
}

}  // namespace vornhold::support
