// Writes tar entries below one destination directory, one entry at a time, never outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tar_reader.hpp"
#include "support/fs.hpp"
#include "support/result.hpp"

namespace vornhold::platform {

enum class UnpackOutcome { unpacked, declined };

class TarUnpacker {
 public:
  // `destination` must exist; it is opened once and every entry is written relative to it.
  explicit TarUnpacker(std::filesystem::path destination);

  // Writes the entry (its data read from `data`) below the destination. A path with a ".."
  // part is declined. Failures carry one of "failed to create `{}`" (a missing parent directory,
  // or one that would be created outside), "trying to unpack outside of destination path: {}"
  // (the parent resolves outside, or to nothing: a link leading nowhere or in a loop) and "failed
  // to unpack `{}`" (writing the entry itself, also into a parent that is no directory), never
  // the system's error. Modes keep only the permission bits 0o775, and a directory always keeps
  // 0o700 for its owner; owners, extended attributes and directory times are not applied.
  Result<UnpackOutcome> unpack_in(const TarEntry& entry, TarReader& data);

 private:
  using Parts = std::vector<std::string>;

  Result<int> open_parent(const Parts& parent, const std::filesystem::path& parent_path,
                          const std::filesystem::path& target);
  Result<int> open_parent_through_links(const Parts& parent,
                                        const std::filesystem::path& parent_path,
                                        const std::filesystem::path& target);
  std::optional<support::UniqueFd> open_resolved(const std::string& resolved) const;
  bool inside(const std::string& resolved) const;
  std::filesystem::path joined(const Parts& parts, std::size_t count) const;

  Result<void> write_directory(int parent, const std::string& name,
                               const std::filesystem::path& target, mode_t mode);
  Result<void> write_file(int parent, const std::string& name, const TarEntry& entry,
                          TarReader& data);
  Result<void> write_symlink(int parent, const std::string& name, const TarEntry& entry);
  Result<void> write_hardlink(int parent, const std::string& name, const TarEntry& entry);

  std::filesystem::path destination_;
  support::UniqueFd root_;
  // The destination with symbolic links resolved; empty when it could not be resolved.
  std::string resolved_root_;
  // The last parent directory reached without passing a link: tar entries come grouped by
  // directory, so most entries reuse it. Entries never remove a directory, so it stays valid.
  Parts cached_parts_;
  support::UniqueFd cached_fd_;
  // The parent of the current entry when it was reached through a link.
  support::UniqueFd through_link_fd_;
};

}  // namespace vornhold::platform
