#include "platform/linux/runtime_install.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "download/downloads_dir.hpp"
#include "download/partial_file.hpp"
#include "download/payload_names.hpp"
#include "download/progress.hpp"
#include "install/blocking_task.hpp"
#include "install/client_install.hpp"
#include "install/disk_steps.hpp"
#include "lib/data_dir.hpp"
#include "lib/install_meta.hpp"
#include "lib/installed_tree.hpp"
#include "manifest/payload.hpp"
#include "platform/linux/compatdata.hpp"
#include "platform/linux/runtime_archive.hpp"
#include "support/fs.hpp"

namespace vornhold::platform {

namespace {

namespace fs = std::filesystem;

void reached(const RuntimeInstallOptions& options, std::string_view step) {
  if (options.checkpoint) options.checkpoint(step);
}

bool is_regular(const fs::path& path) {
  auto st = support::file_status(path);
  return st && st->is_regular();
}

// A real directory, not a link to one: the tree is promoted by renaming it, and the stamp is then
// written inside it, so a directory entry of the archive that is a link would send that write
// wherever the link points.
bool is_plain_directory(const fs::path& path) {
  auto st = support::link_status(path);
  return st && st->is_directory();
}

// The stamp is rewritten whole by a new file renamed over the name, so whatever the archive or
// anyone else put there (a link of either kind) is replaced, never written through.
Result<void> write_stamp(const fs::path& current, std::string_view version) {
  return support::replace_file(current / runtime_stamp_name, std::string(version) + "\n");
}

struct WorkDirs {
  fs::path staging;
  fs::path backup;
};

WorkDirs work_dirs(const fs::path& base) {
  const std::string pid = std::to_string(::getpid());
  return {base / (".staging-" + pid), base / (".backup-" + pid)};
}

// The process id in a work folder's name, when the name is one of "runtime"'s work folders.
std::optional<pid_t> work_dir_owner(std::string_view name) {
  for (std::string_view prefix : {".staging-", ".backup-"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = name.substr(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0 ||
        digits.front() == '0')
      return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// Removes the work folders that launchers no longer running left in "runtime" (killed between
// their steps): only a process id that names no process at all marks one as abandoned, so the
// folders of a launcher still at work stay, and so do this process's own.
void remove_abandoned_work_dirs(const fs::path& base) {
  auto listing = install::list_directory(base);
  if (!listing) return;
  for (const std::string& name : listing->names) {
    auto owner = work_dir_owner(name);
    if (!owner || *owner == ::getpid()) continue;
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    support::remove_tree(base / name);
  }
}

struct DownloadedArchive {
  fs::path path;
  // The very file whose bytes were verified; the extraction reads these, never the name again.
  support::UniqueFd file;
};

// Fetches the archive to its final name in the downloads directory.
Result<DownloadedArchive> download_archive(const manifest::RuntimeComponent& section,
                                           const manifest::RuntimePayload& payload,
                                           lib::AppHandle& handle,
                                           const RuntimeInstallOptions& options) {
  auto dir = download::downloads_dir();
  if (!dir) return fail(dir.error());
  auto names = download::runtime_download_names(*dir, section.version);
  if (!names) return fail(names.error());
  download::DownloadRequest request{payload.url, payload.sha256, payload.size, names->partial,
                                    std::string(download::download_progress_event)};
  auto fetched = download::download_file(request, handle, options.download);
  if (!fetched) return fail(fetched.error());
  // The open file goes with the rename, so whatever is put at either name afterwards is never
  // what gets unpacked.
  if (auto renamed = install::rename_path(names->partial, names->final); !renamed)
    return fail("finalize runtime download: " + renamed.error());
  return DownloadedArchive{names->final, std::move(*fetched)};
}

// Leaves the new runtime tree at staging/{install_dir}.
Result<void> stage(int archive, const fs::path& staging, const std::string& install_dir,
                   const RuntimeInstallOptions& options) {
  support::remove_tree(staging);
  if (auto made = support::create_dir_all(staging); !made)
    return fail("create runtime staging: " + made.error());
  reached(options, "runtime extracting");
  bool returned = false;
  auto extracted = install::run_blocking("runtime extract task join: ", [&] {
    auto outcome = extract_runtime_tarball(archive, staging);
    returned = true;
    return outcome;
  });
  if (!extracted) {
    // A task that broke down leaves staging as it is; a failed extraction clears it.
    if (returned) support::remove_tree(staging);
    return extracted;
  }
  const fs::path tree = staging / install_dir;
  if (!is_plain_directory(tree) || !is_regular(tree / "proton")) {
    support::remove_tree(staging);
    return fail("runtime tarball missing '" + install_dir + "/proton' (install_dir mismatch?)");
  }
  return {};
}

// Swaps the staged tree in through the backup; the old tree comes back when the swap fails.
Result<void> promote(const fs::path& tree, const fs::path& current, const WorkDirs& dirs,
                     const RuntimeInstallOptions& options) {
  support::remove_tree(dirs.backup);
  // Anything at the name moves aside, a dangling link included: the rename below needs the name.
  if (support::link_status(current)) {
    if (auto saved = install::rename_path(current, dirs.backup); !saved)
      return fail("backup current runtime: " + saved.error());
  }
  reached(options, "runtime backed up");
  if (auto promoted = install::rename_path(tree, current); !promoted) {
    if (support::link_status(dirs.backup)) (void)install::rename_path(dirs.backup, current);
    support::remove_tree(dirs.staging);
    return fail("promote runtime staging: " + promoted.error());
  }
  reached(options, "runtime promoted");
  support::remove_tree(dirs.backup);
  support::remove_tree(dirs.staging);
  remove_abandoned_work_dirs(current.parent_path());
  return {};
}

}  // namespace

Result<void> spawn_prefix_warmup(const fs::path& runtime, const WarmupTimes& times) {
  return install::run_blocking("prefix warmup task join: ",
                               [&runtime, &times] { return warm_up_prefix(runtime, times); });
}

Result<void> set_install_meta_runtime_dir(std::string_view name) {
  auto meta = lib::read_install_meta();
  if (!meta) return {};
  meta->runtime_dir = std::string(name);
  return install::write_install_meta(*meta);
}

Result<fs::path> install_runtime(const manifest::Manifest& manifest, lib::AppHandle& handle,
                                 const RuntimeInstallOptions& options) {
  const std::string platform(manifest::platform_key);
  if (!manifest.runtime)
    return fail("manifest has no runtime section (required on '" + platform + "')");
  const manifest::RuntimeComponent& section = *manifest.runtime;
  auto entry = section.platforms.find(platform);
  if (entry == section.platforms.end())
    return fail("manifest has no runtime payload for platform '" + platform + "'");
  const manifest::RuntimePayload& payload = entry->second;

  auto base = lib::runtime_base_dir();
  if (!base) return fail(base.error());
  const fs::path current = *base / payload.install_dir;

  if (lib::runtime_is_current(current, section.version)) {
    if (prefix_ready()) return current;
    if (auto warmed = spawn_prefix_warmup(current, options.warmup); !warmed)
      return fail(warmed.error());
    return current;
  }

  // The version becomes part of a file name: one that would leave that name is refused before
  // the downloads directory is even looked at.
  if (auto usable = download::check_download_version(section.version); !usable)
    return fail(usable.error());
  auto archive = download_archive(section, payload, handle, options);
  if (!archive) return fail(archive.error());
  reached(options, "runtime downloaded");

  const WorkDirs dirs = work_dirs(*base);
  if (auto staged = stage(archive->file.get(), dirs.staging, payload.install_dir, options); !staged)
    return fail(staged.error());
  if (auto promoted = promote(dirs.staging / payload.install_dir, current, dirs, options);
      !promoted)
    return fail(promoted.error());

  if (auto stamped = write_stamp(current, section.version); !stamped)
    return fail("write runtime stamp: " + stamped.error());
  reached(options, "runtime stamped");
  if (auto recorded = set_install_meta_runtime_dir(payload.install_dir); !recorded)
    return fail(recorded.error());
  download::remove_file(archive->path);
  archive->file = support::UniqueFd();

  // A new runtime may set the prefix up differently, so it is warmed even when the prefix exists.
  if (auto warmed = spawn_prefix_warmup(current, options.warmup); !warmed)
    return fail(warmed.error());
  return current;
}

}  // namespace vornhold::platform
