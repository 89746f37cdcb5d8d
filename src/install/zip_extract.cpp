#include "install/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "install/extract_steps.hpp"
#include "install/zip_reader.hpp"
#include "support/fs.hpp"
#include "support/thread_start.hpp"

namespace vornhold::install {

namespace {

namespace fs = std::filesystem;

// Nothing an archive asks for may make a file set-user-ID, set-group-ID or sticky, or let other
// users write to it; and files and directories are created without write for others, so that a
// permissive umask grants no more than an archive could.
constexpr mode_t kModeLimit = 0775;
constexpr mode_t kDirectoryMode = 0775;
constexpr mode_t kFileMode = 0664;

// The entry's name as a path relative to the destination ("a/b"), or nothing when the entry is
// skipped. Separators of either kind count; a leading one roots nothing, and ".." is never
// followed.
std::optional<std::string> relative_entry_path(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view rest = slashed;
  std::string relative;
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (!relative.empty()) relative.push_back('/');
    relative.append(part);
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

bool names_directory(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The mode the entry asks for, from its external attributes and the system that wrote it.
std::optional<mode_t> entry_mode(std::uint32_t attributes, std::uint8_t host_system) {
  constexpr std::uint32_t kReadOnly = 0x01;
  constexpr std::uint32_t kDirectory = 0x10;
  if (attributes == 0) return std::nullopt;
  if (host_system == kHostUnix) return static_cast<mode_t>(attributes >> 16);
  if (host_system != kHostMsDos) return std::nullopt;
  mode_t mode = (attributes & kDirectory) ? 0775 : 0664;
  if (attributes & kReadOnly) mode &= 0555;
  return mode;
}

// The destination directory, held open so that every entry is created relative to it, with
// the directories already made or found remembered: an archive lists many files per folder.
class Destination {
 public:
  explicit Destination(const fs::path& root) : root_(root) {
    fd_ = support::UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd_.get() < 0) open_error_ = errno;
  }

  fs::path shown(const std::string& relative) const { return root_ / relative; }

  // Creates the directory and its missing parents below the destination; "" is the
  // destination itself.
  Result<void> make_directories(const std::string& relative) {
    int error = open_error_ != 0 ? open_error_ : make(relative);
    if (error == 0) return {};
    const fs::path path = relative.empty() ? root_ : shown(relative);
    return fail("mkdir " + support::path_text(path) + ": " + support::os_error_text(error));
  }

  // Creates or truncates the file; a final symbolic link is not followed.
  Result<support::UniqueFd> create_file(const std::string& relative) const {
    support::UniqueFd fd(::openat(fd_.get(), relative.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                  kFileMode));
    if (fd.get() < 0)
      return fail("create " + support::path_text(shown(relative)) + ": " +
                  support::os_error_text(errno));
    return fd;
  }

 private:
  // 0 on success, else the error of the step that failed.
  int make(const std::string& relative) {
    if (relative.empty() || made_.contains(relative)) return 0;
    if (::mkdirat(fd_.get(), relative.c_str(), kDirectoryMode) == 0) return remember_made(relative);
    int error = errno;
    const std::size_t slash = relative.rfind('/');
    if (error == ENOENT && slash != std::string::npos) {
      // Only a missing parent is worth creating; any other failure is this step's own.
      if (int parent = make(relative.substr(0, slash)); parent != 0) return parent;
      if (::mkdirat(fd_.get(), relative.c_str(), kDirectoryMode) == 0)
        return remember_made(relative);
      error = errno;
    }
    struct stat st {};
    if (::fstatat(fd_.get(), relative.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))
      return remember(relative);
    return error;
  }

  // A directory made here keeps the owner's read, write and search bits whatever the umask
  // takes away, so that the launcher can always move, empty and remove its own trees.
  int remember_made(const std::string& relative) {
    struct stat st {};
    if (::fstatat(fd_.get(), relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && (st.st_mode & 0700) != 0700)
      (void)::fchmodat(fd_.get(), relative.c_str(), (st.st_mode & kModeLimit) | 0700, 0);
    return remember(relative);
  }

  int remember(const std::string& relative) {
    made_.insert(relative);
    return 0;
  }

  fs::path root_;
  support::UniqueFd fd_;
  int open_error_ = 0;
  std::unordered_set<std::string> made_;
};

// Applies the steps of an extraction to the destination: the half of the work that writes.
class EntryWriter {
 public:
  explicit EntryWriter(Destination& destination) : destination_(destination) {}

  Result<void> apply(const ExtractStep& step) {
    using Kind = ExtractStep::Kind;
    switch (step.kind) {
      case Kind::directory:
        return destination_.make_directories(step.text);
      case Kind::file:
        return open(step.text);
      case Kind::data:
        if (auto written = support::write_all(out_.get(), {step.data.data(), step.data.size()});
            !written)
          return fail(extract_failure(written.error()));
        return {};
      case Kind::file_end:
        // Set only now that the data are in, so a read-only mode never stops the copy. A mode
        // that cannot be set leaves a usable file, so that failure does not end the extraction.
        if (step.mode) (void)::fchmod(out_.get(), *step.mode & kModeLimit);
        out_ = support::UniqueFd();
        return {};
      case Kind::read_failure:
        return fail(extract_failure(step.text));
      case Kind::entry_end:
        return {};
      case Kind::failure:
        break;
    }
    return fail(step.text);
  }

 private:
  Result<void> open(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
    if (auto made = destination_.make_directories(parent); !made) return made;
    auto out = destination_.create_file(relative);
    if (!out) return fail(out.error());
    out_ = std::move(*out);
    relative_ = relative;
    return {};
  }

  std::string extract_failure(const std::string& why) const {
    return "extract " + support::path_text(destination_.shown(relative_)) + ": " + why;
  }

  Destination& destination_;
  support::UniqueFd out_;
  std::string relative_;
};

// Streams the entry's data to the writer buffer by buffer, so no entry is ever held whole in
// memory. False once the extraction has stopped.
bool read_file_data(ZipEntry& entry, std::size_t lane, ExtractSteps& steps) {
  using Kind = ExtractStep::Kind;
  for (;;) {
    const std::span<char> buffer = steps.buffer(lane);
    if (buffer.empty()) return false;
    auto count = entry.read(buffer);
    if (!count) {
      steps.give_back(lane, buffer);
      steps.give(lane, ExtractStep::of(Kind::read_failure, count.error()));
      return false;
    }
    if (*count == 0) {
      steps.give_back(lane, buffer);
    } else if (!steps.give(lane, ExtractStep::bytes(buffer.first(*count)))) {
      return false;
    }
    // A buffer not filled means the data have ended: what is left is their final check.
    if (*count < buffer.size()) break;
  }
  if (auto end = entry.finish(); !end) {
    steps.give(lane, ExtractStep::of(Kind::read_failure, end.error()));
    return false;
  }
  return true;
}

// Reads the entry and gives what writing it takes. False once the extraction has stopped.
bool read_entry(ZipEntry& entry, std::size_t lane, ExtractSteps& steps) {
  using Kind = ExtractStep::Kind;
  auto relative = relative_entry_path(entry.name());
  if (!relative) return true;
  // A directory entry carries no data worth reading and keeps the directory's default mode.
  if (names_directory(entry.name()))
    return steps.give(lane, ExtractStep::of(Kind::directory, std::move(*relative)));
  if (!steps.give(lane, ExtractStep::of(Kind::file, std::move(*relative)))) return false;
  if (!read_file_data(entry, lane, steps)) return false;
  return steps.give(
      lane, ExtractStep::end_of_file(entry_mode(entry.external_attributes(), entry.host_system())));
}

// The reader of one lane: entries lane, lane + lanes, ... of the archive, each ended by an
// entry_end step; a failure is given as the entry's last step.
void read_lane(ZipArchive& archive, std::size_t lane, std::size_t lanes, ExtractSteps& steps) {
  using Kind = ExtractStep::Kind;
  for (std::uint64_t index = lane; index < archive.entry_count(); index += lanes) {
    auto entry = archive.entry(index);
    if (!entry) {
      steps.give(lane, ExtractStep::of(Kind::failure, "zip entry " + std::to_string(index) + ": " +
                                                          entry.error()));
      break;
    }
    if (!read_entry(*entry, lane, steps)) break;
    if (!steps.give(lane, ExtractStep::of(Kind::entry_end))) break;
  }
  steps.done(lane);
}

// Inflating takes longer than writing, so two lanes read while one thread writes.
constexpr std::size_t kReadLanes = 2;

// The archive behind `fd`, read through a descriptor of its own onto the same open file.
Result<ZipArchive> open_archive(int fd) {
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return fail("open zip: " + support::os_error_text(errno));
  auto archive = ZipArchive::read(own);
  if (!archive) return fail("read zip: " + archive.error());
  return archive;
}

// Reads the lanes on threads of their own while this thread writes. Nothing, when the threads
// cannot all be started, however the start failed: the readers that did start are stopped and
// joined before anything has been written.
std::optional<Result<void>> extract_in_lanes(std::vector<ZipArchive>& archives,
                                             EntryWriter& writer) {
  ExtractSteps steps([&writer](const ExtractStep& step) { return writer.apply(step); },
                     archives.size());
  std::vector<std::thread> readers;
  std::vector<std::exception_ptr> faults(archives.size());
  auto stop_and_join = [&] {
    steps.stop();
    for (auto& reader : readers) reader.join();
  };
  try {
    // Room for every reader first, so that a thread once started always has its place to be
    // joined from.
    readers.reserve(archives.size());
    for (std::size_t lane = 0; lane < archives.size(); ++lane) {
      readers.push_back(support::start_thread([&, lane] {
        try {
          read_lane(archives[lane], lane, archives.size(), steps);
        } catch (...) {
          faults[lane] = std::current_exception();
          steps.stop();
        }
      }));
    }
  } catch (...) {
    stop_and_join();
    return std::nullopt;
  }
  Result<void> outcome;
  try {
    outcome = steps.write();
  } catch (...) {
    stop_and_join();
    throw;
  }
  stop_and_join();
  for (auto& fault : faults)
    if (fault) std::rethrow_exception(fault);
  return outcome;
}

}  // namespace

Result<void> extract_zip(int archive_fd, const fs::path& destination) {
  std::vector<ZipArchive> archives;
  auto first = open_archive(archive_fd);
  if (!first) return fail(first.error());
  archives.push_back(std::move(*first));
  // Each further lane reads with its own descriptor and buffers; one that cannot be had only
  // means fewer lanes.
  for (std::size_t lane = 1; lane < kReadLanes && archives.front().entry_count() > lane; ++lane) {
    auto more = open_archive(archive_fd);
    if (!more) break;
    archives.push_back(std::move(*more));
  }
  Destination target(destination);
  EntryWriter writer(target);
  if (auto outcome = extract_in_lanes(archives, writer)) return *outcome;
  // No threads to spare: each entry is read and written in turn on this one.
  ExtractSteps steps([&writer](const ExtractStep& step) { return writer.apply(step); }, 1,
                     /*at_once=*/true);
  read_lane(archives.front(), 0, 1, steps);
  return steps.write();
}

}  // namespace vornhold::install
