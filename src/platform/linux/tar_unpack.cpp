#include "platform/linux/tar_unpack.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace vornhold::platform {

namespace {

namespace fs = std::filesystem;

// Whatever the header asks for: no set-user-ID, set-group-ID or sticky bit, never writable by
// others, and the process's file-creation mask plays no part.
constexpr mode_t kKeptModeBits = 0775;
// A directory always lets its owner in and write, so the launcher can move, empty and remove the
// trees it unpacked whatever modes the archive gave them.
constexpr mode_t kOwnerDirectoryBits = 0700;
// Parent directories that no entry describes.
constexpr mode_t kImplicitDirectoryMode = 0775;

std::string failed_to_create(const fs::path& path) {
  return "failed to create `" + support::path_text(path) + "`";
}

std::string failed_to_unpack(const fs::path& path) {
  return "failed to unpack `" + support::path_text(path) + "`";
}

// The path's parts in order: root and "." parts and empty parts from "//" are passed over.
std::vector<std::string> split_parts(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  return parts;
}

// The entry path's parts below the destination; nothing when a part climbs with "..".
std::optional<std::vector<std::string>> normal_parts(std::string_view path) {
  auto parts = split_parts(path);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
  return parts;
}

int open_directory_at(int dir, const char* name) {
  return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_symlink_at(int dir, const char* name) {
  struct stat st;
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::string> resolve(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

Result<void> set_times(int dir, const char* name, int fd, const TarEntry& entry) {
  if (!entry.mtime) return {};
  // Only the modification time is recorded; the access time stays what creating gave it.
  const struct timespec times[2] = {{0, UTIME_OMIT}, *entry.mtime};
  const int status =
      fd >= 0 ? ::futimens(fd, times) : ::utimensat(dir, name, times, AT_SYMLINK_NOFOLLOW);
  if (status != 0) return fail("set times");
  return {};
}

}  // namespace

TarUnpacker::TarUnpacker(fs::path destination) : destination_(std::move(destination)) {
  root_ = support::UniqueFd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_.get() >= 0) resolved_root_ = resolve(destination_).value_or(std::string());
}

fs::path TarUnpacker::joined(const Parts& parts, std::size_t count) const {
  fs::path path = destination_;
  for (std::size_t i = 0; i < count; ++i) path /= parts[i];
  return path;
}

bool TarUnpacker::inside(const std::string& resolved) const {
  if (resolved_root_.empty()) return false;
  if (resolved_root_ == "/") return true;
  return resolved == resolved_root_ ||
         (resolved.size() > resolved_root_.size() && resolved.starts_with(resolved_root_) &&
          resolved[resolved_root_.size()] == '/');
}

// Opens a directory given by its resolved path inside the destination, walking down from the
// destination without following any link: a resolved path holds none, so a link met on the way
// means the tree changed and the walk fails.
std::optional<support::UniqueFd> TarUnpacker::open_resolved(const std::string& resolved) const {
  if (!inside(resolved)) return std::nullopt;
  std::string_view rest = std::string_view(resolved).substr(
      resolved_root_ == "/" ? 0 : std::min(resolved.size(), resolved_root_.size()));
  support::UniqueFd current(::dup(root_.get()));
  if (current.get() < 0) return std::nullopt;
  while (!rest.empty()) {
    const std::size_t end = rest.find('/');
    const std::string part(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty()) continue;
    support::UniqueFd next(open_directory_at(current.get(), part.c_str()));
    if (next.get() < 0) return std::nullopt;
    current = std::move(next);
  }
  return current;
}

// Creates the missing parent directories and opens the parent. Without links on the way every
// part is a real directory below the destination, which settles both checks; a link sends the
// whole path to the check by resolved paths.
Result<int> TarUnpacker::open_parent(const Parts& parent, const fs::path& parent_path,
                                     const fs::path& target) {
  if (root_.get() < 0 || resolved_root_.empty()) return fail(failed_to_create(parent_path));
  if (parent.empty()) return root_.get();
  if (cached_fd_.get() >= 0 && cached_parts_ == parent) return cached_fd_.get();

  std::size_t index = 0;
  support::UniqueFd current;
  if (cached_fd_.get() >= 0 && cached_parts_.size() < parent.size() &&
      std::equal(cached_parts_.begin(), cached_parts_.end(), parent.begin())) {
    index = cached_parts_.size();
    current = std::move(cached_fd_);
  } else {
    current = support::UniqueFd(::dup(root_.get()));
    if (current.get() < 0) return fail(failed_to_create(parent_path));
  }
  cached_parts_.clear();
  cached_fd_ = support::UniqueFd();

  for (; index < parent.size(); ++index) {
    const char* name = parent[index].c_str();
    support::UniqueFd next(open_directory_at(current.get(), name));
    if (next.get() < 0) {
      struct stat st;
      if (::fstatat(current.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing at that name: the directory is made.
        if (errno != ENOENT ||
            (::mkdirat(current.get(), name, kImplicitDirectoryMode) != 0 && errno != EEXIST))
          return fail(failed_to_create(parent_path));
        next = support::UniqueFd(open_directory_at(current.get(), name));
        if (next.get() < 0) return fail(failed_to_create(parent_path));
      } else if (S_ISLNK(st.st_mode)) {
        return open_parent_through_links(parent, parent_path, target);
      } else if (index + 1 == parent.size()) {
        // The parent itself is there but is no directory: nothing needs creating, and it is
        // writing the entry into it that fails.
        return fail(failed_to_unpack(target));
      } else {
        return fail(failed_to_create(parent_path));
      }
    }
    current = std::move(next);
  }
  cached_parts_ = parent;
  cached_fd_ = std::move(current);
  return cached_fd_.get();
}

// The parent path passes a symbolic link. Only the directories below the deepest name that is
// there (a link counts, even one that leads nowhere) are missing. Each may be created only when
// its own parent, links resolved, lies inside the destination; the parent itself must resolve,
// and inside.
Result<int> TarUnpacker::open_parent_through_links(const Parts& parent, const fs::path& parent_path,
                                                   const fs::path& target) {
  std::size_t present = parent.size();
  for (struct stat st; present > 0 && ::lstat(joined(parent, present).c_str(), &st) != 0;)
    --present;
  for (std::size_t index = present; index < parent.size(); ++index) {
    auto resolved = resolve(joined(parent, index));
    if (!resolved || !inside(*resolved)) return fail(failed_to_create(parent_path));
    auto dir = open_resolved(*resolved);
    if (!dir) return fail(failed_to_create(parent_path));
    if (::mkdirat(dir->get(), parent[index].c_str(), kImplicitDirectoryMode) != 0) {
      struct stat st;
      if (errno != EEXIST || ::stat(joined(parent, index + 1).c_str(), &st) != 0 ||
          !S_ISDIR(st.st_mode))
        return fail(failed_to_create(parent_path));
    }
  }
  auto resolved = resolve(parent_path);
  if (!resolved || !inside(*resolved))
    return fail("trying to unpack outside of destination path: " +
                support::path_text(resolved_root_));
  auto dir = open_resolved(*resolved);
  if (!dir) return fail(failed_to_unpack(target));
  // Kept only until the next entry: a path through a link is never reused from the cache.
  cached_parts_.clear();
  through_link_fd_ = std::move(*dir);
  return through_link_fd_.get();
}

Result<UnpackOutcome> TarUnpacker::unpack_in(const TarEntry& entry, TarReader& data) {
  auto parts = normal_parts(entry.path);
  if (!parts) return UnpackOutcome::declined;
  if (parts->empty()) return UnpackOutcome::unpacked;
  const fs::path target = joined(*parts, parts->size());
  const Parts parent_parts(parts->begin(), parts->end() - 1);
  // A NUL byte would cut the name short, to a name the entry does not have.
  auto has_nul = [](const std::string& part) { return part.find('\0') != std::string::npos; };
  if (std::any_of(parent_parts.begin(), parent_parts.end(), has_nul))
    return fail(failed_to_create(target.parent_path()));
  auto parent = open_parent(parent_parts, target.parent_path(), target);
  if (!parent) return fail(parent.error());
  const std::string& name = parts->back();

  Result<void> written;
  if (has_nul(name) || has_nul(entry.link)) {
    written = fail("NUL in name");
  } else {
    switch (entry.kind) {
      case TarEntryKind::directory:
        written = write_directory(*parent, name, target, entry.mode);
        break;
      case TarEntryKind::regular:
        written = write_file(*parent, name, entry, data);
        break;
      case TarEntryKind::symlink:
        written = write_symlink(*parent, name, entry);
        break;
      case TarEntryKind::hardlink:
        written = write_hardlink(*parent, name, entry);
        break;
      case TarEntryKind::description:
        break;
      case TarEntryKind::other:
        // Device nodes and FIFOs: a runtime needs none, and a device node is a way in.
        written = fail("unsupported entry");
        break;
    }
  }
  through_link_fd_ = support::UniqueFd();
  if (!written) return fail(failed_to_unpack(target));
  return UnpackOutcome::unpacked;
}

Result<void> TarUnpacker::write_directory(int parent, const std::string& name,
                                          const fs::path& target, mode_t mode) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir");
  support::UniqueFd dir(open_directory_at(parent, name.c_str()));
  if (dir.get() < 0) {
    // An existing link to a directory counts as the directory only when it stays inside; the
    // mode must never reach a directory outside the destination.
    if (!is_symlink_at(parent, name.c_str())) return fail("not a directory");
    auto resolved = resolve(target);
    if (!resolved || !inside(*resolved)) return fail("link leads outside");
    auto inner = open_resolved(*resolved);
    if (!inner) return fail("not a directory");
    dir = std::move(*inner);
  }
  if (::fchmod(dir.get(), (mode & kKeptModeBits) | kOwnerDirectoryBits) != 0) return fail("chmod");
  return {};
}

Result<void> TarUnpacker::write_file(int parent, const std::string& name, const TarEntry& entry,
                                     TarReader& data) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  support::UniqueFd file(::openat(parent, name.c_str(), kFlags, 0600));
  if (file.get() < 0 && errno == EEXIST) {
    // Overwrite: whatever file or link is there goes, a directory stays and fails the entry.
    if (::unlinkat(parent, name.c_str(), 0) != 0) return fail("remove");
    file = support::UniqueFd(::openat(parent, name.c_str(), kFlags, 0600));
  }
  if (file.get() < 0) return fail("create");
  std::uint64_t position = 0;
  for (;;) {
    auto block = data.read_block();
    if (!block) return fail(block.error());
    if (!*block) break;
    if ((*block)->offset != position) {
      // A hole of a sparse file: skipped, and left unallocated.
      if (::lseek(file.get(), static_cast<off_t>((*block)->offset), SEEK_SET) < 0)
        return fail("seek");
      position = (*block)->offset;
    }
    const auto bytes = (*block)->bytes;
    if (auto done = support::write_all(file.get(),
                                       {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        !done)
      return done;
    position += bytes.size();
  }
  if (entry.size > position && ::ftruncate(file.get(), static_cast<off_t>(entry.size)) != 0)
    return fail("truncate");
  if (::fchmod(file.get(), entry.mode & kKeptModeBits) != 0) return fail("chmod");
  return set_times(parent, name.c_str(), file.get(), entry);
}

Result<void> TarUnpacker::write_symlink(int parent, const std::string& name,
                                        const TarEntry& entry) {
  if (::symlinkat(entry.link.c_str(), parent, name.c_str()) != 0) {
    if (errno != EEXIST || ::unlinkat(parent, name.c_str(), 0) != 0 ||
        ::symlinkat(entry.link.c_str(), parent, name.c_str()) != 0)
      return fail("symlink");
  }
  return set_times(parent, name.c_str(), -1, entry);
}

Result<void> TarUnpacker::write_hardlink(int parent, const std::string& name,
                                         const TarEntry& entry) {
  // The linked name is taken below the destination and must resolve inside it, so a hard link
  // can never give the tree a second name for a file outside.
  const Parts source = split_parts(entry.link);
  if (source.empty() || source.back() == "..") return fail("no source");
  auto resolved = resolve(joined(source, source.size()));
  if (!resolved || !inside(*resolved)) return fail("source outside");
  auto source_parent = resolve(joined(source, source.size() - 1));
  if (!source_parent || !inside(*source_parent)) return fail("source outside");
  auto dir = open_resolved(*source_parent);
  if (!dir) return fail("source outside");
  if (::linkat(dir->get(), source.back().c_str(), parent, name.c_str(), 0) != 0)
    return fail("link");
  return {};
}

}  // namespace vornhold::platform
