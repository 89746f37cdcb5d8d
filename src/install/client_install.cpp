#include "install/client_install.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>

#include "install/blocking_task.hpp"
#include "install/disk_steps.hpp"
#include "install/zip_extract.hpp"
#include "lib/data_dir.hpp"
#include "support/fs.hpp"

namespace vornhold::install {

namespace {

namespace fs = std::filesystem;

// The working names carry the process id, so another launcher's left-overs are never touched.
struct WorkDirs {
  fs::path client;
  fs::path staging;
  fs::path backup;
};

WorkDirs work_dirs(const fs::path& client) {
  fs::path parent = client.has_parent_path() ? client.parent_path() : client;
  std::string pid = std::to_string(::getpid());
  return {client, parent / ("client.staging-" + pid), parent / ("client.backup-" + pid)};
}

// The process id in a work folder's name ("client.staging-PID", "client.backup-PID"), written as
// the launcher writes it; nothing for any other name.
std::optional<pid_t> work_dir_pid(std::string_view name) {
  for (std::string_view prefix : {"client.staging-", "client.backup-"}) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.front() < '1' || digits.front() > '9') return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// Work folders that launchers killed in the middle of an install left beside the client. No one
// will promote or restore them any more; a folder of a launcher that is still running (or may
// be: only "no such process" counts) is its own business, and this process's are its own too.
void remove_abandoned_work_dirs(const fs::path& parent) {
  auto listing = list_directory(parent);
  if (!listing) return;
  const pid_t self = ::getpid();
  for (const auto& name : listing->names) {
    const auto pid = work_dir_pid(name);
    if (!pid || *pid == self) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    support::remove_tree(parent / name);
  }
}

// The executable is joined to the staging directory and later to the client directory, so a
// rooted path or a ".." part would make the install look at, and record, a file elsewhere.
bool stays_inside(std::string_view executable) {
  if (executable.starts_with('/')) return false;
  while (!executable.empty()) {
    std::size_t end = executable.find('/');
    if (executable.substr(0, end) == "..") return false;
    executable = end == std::string_view::npos ? std::string_view() : executable.substr(end + 1);
  }
  return true;
}

// Leaves the new tree, with the executable where the manifest says, in the staging directory.
Result<void> stage(int archive, const fs::path& staging, std::string_view executable) {
  support::remove_tree(staging);
  if (auto made = support::create_dir_all(staging); !made)
    return fail("create staging: " + made.error());
  auto extracted = run_blocking("install task join: ",
                                [archive, &staging] { return extract_zip(archive, staging); });
  if (!extracted) return extracted;
  const fs::path declared = staging / fs::path(executable);
  if (!path_exists(declared)) {
    if (auto hoisted = hoist_single_root(staging, executable); !hoisted) return hoisted;
  }
  // The record files are the launcher's alone: whatever the archive put at their names (a
  // record of its own, a folder, a link) goes before the tree is promoted.
  for (const char* record : {kVersionFileName, kInstallMetaFileName})
    support::remove_tree(staging / record);
  if (!path_exists(declared)) {
    support::remove_tree(staging);
    return fail("zip missing declared executable '" + std::string(executable) + "'");
  }
  return {};
}

using Checkpoint = std::function<void(std::string_view step)>;

void reached(const Checkpoint& checkpoint, std::string_view step) {
  if (checkpoint) checkpoint(step);
}

// Swaps the staged tree in; when the swap fails the previous tree goes back where it was.
Result<void> promote(const WorkDirs& dirs, const Checkpoint& checkpoint) {
  support::remove_tree(dirs.backup);
  if (path_exists(dirs.client)) {
    if (auto saved = rename_path(dirs.client, dirs.backup); !saved)
      return fail("backup current client: " + saved.error());
  }
  reached(checkpoint, "client backed up");
  if (auto promoted = rename_path(dirs.staging, dirs.client); !promoted) {
    if (path_exists(dirs.backup)) (void)rename_path(dirs.backup, dirs.client);
    return fail("promote staging: " + promoted.error());
  }
  support::remove_tree(dirs.backup);
  remove_abandoned_work_dirs(dirs.staging.parent_path());
  return {};
}

}  // namespace

Result<void> install_client_archive(int archive, const manifest::Manifest& manifest,
                                    const manifest::ClientPayload& payload,
                                    std::string_view platform, const Checkpoint& checkpoint) {
  const std::string& executable = payload.executable;
  if (!stays_inside(executable))
    return fail("declared executable '" + executable +
                "' is not a relative path inside the client directory");
  auto client = lib::client_dir();
  if (!client) return fail(client.error());
  const WorkDirs dirs = work_dirs(*client);
  if (auto staged = stage(archive, dirs.staging, executable); !staged) return staged;
  reached(checkpoint, "client staged");
  if (auto promoted = promote(dirs, checkpoint); !promoted) return promoted;
  const std::string& version = manifest.client.version;
  if (auto written = write_version_file(version); !written) return written;
  return write_install_meta({version, executable, std::string(platform), std::nullopt});
}

}  // namespace vornhold::install
