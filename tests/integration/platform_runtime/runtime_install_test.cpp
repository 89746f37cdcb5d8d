// The Proton runtime installation against a loopback server that serves a real runtime tarball
// holding the stand-in proton, in a data directory of the test's own.
#include "platform/linux/runtime_install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "download/progress.hpp"
#include "lib/install_meta.hpp"
#include "lib/installed_tree.hpp"
#include "platform/linux/compatdata.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/deep_tree.hpp"
#include "support/download_events.hpp"
#include "support/fake_proton.hpp"
#include "support/fake_proton_release.hpp"
#include "support/scoped_umask.hpp"
#include "support/sha256.hpp"

namespace vornhold::platform {
namespace {

namespace fs = std::filesystem;
using testing::ClientBuild;
using testing::EnvVar;
using testing::RuntimeBuild;

// Hex SHA-256 of the crafted archive, written into the manifest so the payload's digest describes
// the bytes that are served.
std::string sha256_hex(const std::string& bytes) {
  support::Sha256 digest;
  digest.update(bytes);
  return support::to_hex(digest.finish());
}

// Leaves every other field of the build at its default; "proton-9" is the directory most tests
// read back.
RuntimeBuild build_of(std::string version, std::string install_dir = "proton-9") {
  RuntimeBuild build;
  build.version = std::move(version);
  build.install_dir = std::move(install_dir);
  return build;
}

// The links go into the tarball, and top_folder, when given, replaces the install directory as the
// archive's top folder.
RuntimeBuild with_links(std::map<std::string, std::string> links,
                        std::optional<std::string> top_folder = std::nullopt) {
  RuntimeBuild build;
  build.links = std::move(links);
  build.top_folder = std::move(top_folder);
  return build;
}

class RuntimeInstall : public testing::DataDirTest {
 protected:
  // Runs the install without options, so no checkpoint interrupts it.
  Result<fs::path> install(const manifest::Manifest& m) {
    return platform::install_runtime(m, events_);
  }
  // Publishes the default client build beside the given runtime build and returns the manifest the
  // install reads.
  manifest::Manifest publish(const RuntimeBuild& build = {}) {
    return server_.publish(ClientBuild{}, build);
  }
  // A tarball made here by the tar tool from `tree` (relative path → content) below `top`, the
  // directory `top` given `top_mode` before it is archived.
  std::string tarball(const testing::TreeFiles& tree, const std::string& top = "proton-9",
                      mode_t top_mode = 0755) {
    // made_ gives each call its own tree-N directory, so files of earlier calls never end up in
    // this archive.
    const fs::path source = root() / ("tree-" + std::to_string(made_++));
    for (const auto& [relative, content] : tree)
      testing::write_file(source / top / relative, content);
    ::chmod((source / top / "proton").c_str(), 0755);
    ::chmod((source / top).c_str(), top_mode);
    const fs::path out = source.string() + ".tar.gz";
    const std::string command =
        "tar -C '" + source.string() + "' -czf '" + out.string() + "' '" + top + "'";
    // An EXPECT rather than an ASSERT, because this helper returns a value.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    ::chmod((source / top).c_str(), 0755);
    return testing::read_file(out);
  }
  // The published release with its runtime payload replaced by `bytes`, served and signed.
  manifest::Manifest publish_runtime_archive(const std::string& bytes, const std::string& version) {
    // Starts from the normal build for this version, then points its linux-x86_64 payload at the
    // crafted bytes.
    auto m = server_.build(ClientBuild{}, build_of(version));
    const std::string path = "/runtime/crafted-" + std::to_string(made_++) + ".tar.gz";
    // The bytes are held by the handler's shared pointer, so the route keeps serving them after
    // this call returns.
    auto body = std::make_shared<const std::string>(bytes);
    server_.http().get(path, [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(*body, "application/octet-stream");
    });
    auto& payload = m.runtime->platforms.at("linux-x86_64");
    payload.url = server_.http().url(path);
    // Digest and size are set from the crafted bytes, so the payload describes exactly what is
    // served.
    payload.sha256 = sha256_hex(bytes);
    payload.size = bytes.size();
    // Published only after url, digest and size are set, so the served manifest is the edited one.
    server_.publish(m);
    return m;
  }
  // Installs the build and forgets what that took.
  void preinstall(const RuntimeBuild& build) {
    ASSERT_TRUE(install(publish(build)));
    // Clearing the warm-up records and the events leaves later counts to the install under test
    // alone.
    fs::remove_all(records());
    events_.clear();
  }

  fs::path records() const { return root() / "records"; }
  std::size_t warmups() const { return testing::recorded_proton_calls(records()).size(); }
  std::size_t downloads() const { return server_.requests_for("/runtime"); }
  // Raw stamp contents, trailing newline included.
  std::string stamp(const std::string& dir = "proton-9") const {
    return testing::read_file(runtime() / dir / ".runtime-version");
  }
  testing::TreeFiles tree(const std::string& dir = "proton-9") const {
    // The stamp is left out, so the tree can be compared with runtime_files for a build, which
    // does not list it.
    return testing::files_below(runtime() / dir, {".runtime-version"});
  }
  std::vector<std::string> downloads_dir() const {
    std::vector<std::string> names;
    if (fs::exists(data() / "downloads"))
      for (const auto& item : fs::directory_iterator(data() / "downloads"))
        names.push_back(item.path().filename());
    return names;
  }
  // Names in "runtime" that an install leaves only while it runs.
  std::vector<std::string> work_dirs() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(runtime())) {
      const std::string name = item.path().filename();
      // A run's work folders are named with these two prefixes; any such name left after an
      // install is debris.
      if (name.starts_with(".staging-") || name.starts_with(".backup-")) names.push_back(name);
    }
    return names;
  }

  // Incremented for each tarball and crafted route, so names never repeat within a test.
  int made_ = 0;
  testing::ReleaseServer server_;
  testing::EventRecorder events_;
  // Points fake_proton_record at records(), which is where warmups() counts proton calls.
  EnvVar record_{testing::fake_proton_record, (root() / "records").native()};
};

TEST_F(RuntimeInstall, FreshInstall) {
  install_client("Vornhold.exe");
  const RuntimeBuild build;
  const auto m = publish(build);
  auto installed = install(m);
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(*installed, runtime() / "proton-9");
  EXPECT_EQ(tree(), testing::runtime_files(build));
  // The default build's version followed by one newline.
  EXPECT_EQ(stamp(), "9.0-1\n");
  EXPECT_EQ(lib::read_install_meta()->runtime_dir, "proton-9");
  EXPECT_TRUE(work_dirs().empty());
  // A successful install deletes the downloaded archive.
  EXPECT_TRUE(downloads_dir().empty()) << "archive kept";
  EXPECT_TRUE(prefix_ready());
  ASSERT_EQ(warmups(), 1u);
  // The single warm-up runs proton with "run cmd /c exit".
  EXPECT_EQ(testing::recorded_proton_calls(records())[0].args,
            (std::vector<std::string>{"run", "cmd", "/c", "exit"}));
  ASSERT_FALSE(events_.events().empty());
  const std::uint64_t size = m.runtime->platforms.at("linux-x86_64").size;
  // The last event is full progress: the payload's declared size done out of that same size.
  EXPECT_EQ(events_.events().back(),
            (testing::SentEvent{"download-progress",
                                download::progress_json(download::progress_of(size, size))}));
}

TEST_F(RuntimeInstall, CurrentRuntimeIsNotDownloadedAgain) {
  preinstall({});
  const auto m = publish();

  ASSERT_TRUE(install(m));
  EXPECT_EQ(downloads(), 1u);  // the preinstall's only
  EXPECT_EQ(warmups(), 0u);
  EXPECT_TRUE(events_.events().empty());

  // Without its prefix, a current runtime only gets the prefix warmed.
  fs::remove_all(data() / "compatdata");
  ASSERT_TRUE(install(m));
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(warmups(), 1u);
  EXPECT_TRUE(prefix_ready());
}

TEST_F(RuntimeInstall, StampDecidesWhetherTheRuntimeIsCurrent) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool downloaded;
  };
  const std::vector<Case> cases = {
      {"white space around, no newline",
       [](const fs::path& r) { testing::write_file(r / ".runtime-version", " \t9.0-1 \r\n "); },
       false},
      {"other version",
       [](const fs::path& r) { testing::write_file(r / ".runtime-version", "9.0-2\n"); }, true},
      {"no stamp", [](const fs::path& r) { fs::remove(r / ".runtime-version"); }, true},
      {"stamp not UTF-8",
       [](const fs::path& r) { testing::write_file(r / ".runtime-version", "9.0-1\xff"); }, true},
      {"stamp past 1 MiB",
       [](const fs::path& r) {
         // The content matches once trimmed, but a stamp over 1 MiB is not taken as current, so
         // the runtime is downloaded again.
         testing::write_file(r / ".runtime-version", "9.0-1" + std::string(1024 * 1024, ' '));
       },
       true},
      {"proton missing", [](const fs::path& r) { fs::remove(r / "proton"); }, true},
      {"proton a directory",
       [](const fs::path& r) {
         // The name exists but is a directory, which counts as no proton.
         fs::remove(r / "proton");
         fs::create_directories(r / "proton");
       },
       true},
  };
  preinstall({});
  const auto m = publish();
  // Rows run in order on the same runtime; a row that downloads restores the whole tree, and the
  // first row's white-space stamp is overwritten by the second row's change.
  for (const Case& c : cases) {
    c.change(runtime() / "proton-9");
    const std::size_t before = downloads();
    ASSERT_TRUE(install(m)) << c.what;
    // The download count is compared as a difference, because earlier rows have already added to
    // it.
    EXPECT_EQ(downloads() - before, c.downloaded ? 1u : 0u) << c.what;
    EXPECT_EQ(tree(), testing::runtime_files({})) << c.what;
  }
}

TEST_F(RuntimeInstall, UpdateReplacesTheRuntimeAndAlwaysWarms) {
  preinstall(build_of("8.0-1"));
  ASSERT_TRUE(prefix_ready());
  const RuntimeBuild next = build_of("9.0-1");
  ASSERT_TRUE(install(publish(next)));
  EXPECT_EQ(tree(), testing::runtime_files(next));
  EXPECT_EQ(stamp(), "9.0-1\n");
  // Warming is not skipped because the prefix exists; any new runtime warms it.
  EXPECT_EQ(warmups(), 1u) << "a new runtime warms an existing prefix too";
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(RuntimeInstall, NewInstallDirLeavesTheOldRuntimeBeside) {
  preinstall(build_of("8.0-1", "proton-8"));
  ASSERT_TRUE(install(publish(build_of("9.0-1", "proton-9"))));
  EXPECT_EQ(tree("proton-8"), testing::runtime_files(build_of("8.0-1")));
  EXPECT_EQ(tree("proton-9"), testing::runtime_files(build_of("9.0-1")));
}

TEST_F(RuntimeInstall, TopFolderThatIsNotTheInstallDir) {
  install_client("Vornhold.exe");
  preinstall(build_of("8.0-1"));
  const auto record = lib::read_install_meta();
  auto installed = install(publish(with_links({}, "proton-9.0-1")));
  ASSERT_FALSE(installed);
  // The archive's top folder is not the install directory, so the expected proton path is missing.
  EXPECT_EQ(installed.error(), "runtime tarball missing 'proton-9/proton' (install_dir mismatch?)");
  EXPECT_TRUE(work_dirs().empty()) << "staging kept";
  // The earlier runtime, its stamp and the install record are all as they were before the failed
  // install.
  EXPECT_EQ(tree(), testing::runtime_files(build_of("8.0-1")));
  EXPECT_EQ(stamp(), "8.0-1\n");
  EXPECT_EQ(lib::read_install_meta(), record);
  // The archive is kept under runtime-<platform>-<version>.tar.gz when the install fails after
  // downloading it.
  EXPECT_EQ(downloads_dir(), (std::vector<std::string>{"runtime-linux-x86_64-9.0-1.tar.gz"}));
  EXPECT_EQ(warmups(), 0u);
}

TEST_F(RuntimeInstall, ManifestWithoutARuntimeForThisPlatform) {
  auto m = publish();
  auto without_platform = m;
  without_platform.runtime->platforms.clear();
  without_platform.runtime->platforms["windows-x86_64"] = m.runtime->platforms.at("linux-x86_64");
  auto without_section = m;
  without_section.runtime.reset();
  auto slash = m;
  // A slash would turn the download's file name into a path.
  slash.runtime->version = "9/0";
  // A downloads directory that cannot be made answers after the version check, never before.
  testing::write_file(data() / "downloads", "in the way");
  struct Case {
    manifest::Manifest manifest;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {without_section, "manifest has no runtime section (required on 'linux-x86_64')"},
           {without_platform, "manifest has no runtime payload for platform 'linux-x86_64'"},
           {slash, "version \"9/0\" cannot be used in a download file name"}}) {
    // Each manifest fails before any download, and the order of its messages follows the order of
    // the checks.
    auto installed = install(c.manifest);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
  }
  EXPECT_EQ(downloads(), 0u);
  // Nothing was extracted into the install directory.
  EXPECT_FALSE(fs::exists(runtime() / "proton-9"));
}

TEST_F(RuntimeInstall, InstallRecordMissingOrUnreadableIsLeftAsItWas) {
  for (std::optional<std::string> record :
       {std::optional<std::string>(), std::optional<std::string>("{\"version\":")}) {
    fs::remove_all(runtime());
    fs::remove_all(client());
    if (record) testing::write_file(client() / "install.json", *record);
    ASSERT_TRUE(install(publish()));
    EXPECT_EQ(stamp(), "9.0-1\n");
    // A missing record is not created, and an unreadable one is left byte for byte as it was.
    EXPECT_EQ(fs::exists(client() / "install.json"), record.has_value());
    if (record) {
      EXPECT_EQ(testing::read_file(client() / "install.json"), *record);
    }
  }
}

TEST_F(RuntimeInstall, FailingWarmUpKeepsTheNewRuntime) {
  install_client("Vornhold.exe");
  // The fake proton exits with status 5, which the error message passes on.
  EnvVar failing(testing::fake_proton_exit, "5");
  auto installed = install(publish());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "proton prefix warmup exited with exit status: 5");
  EXPECT_EQ(tree(), testing::runtime_files({}));
  EXPECT_EQ(stamp(), "9.0-1\n");
  // The new runtime, its stamp and the record are all in place; only the prefix is not ready.
  EXPECT_EQ(lib::read_install_meta()->runtime_dir, "proton-9");
  EXPECT_TRUE(downloads_dir().empty());
  EXPECT_FALSE(prefix_ready());
}

TEST_F(RuntimeInstall, StampThatCannotBeWritten) {
  install_client("Vornhold.exe");
  const auto record = lib::read_install_meta();
  RuntimeBuild build;
  // A directory at the stamp's path makes the stamp write fail with EISDIR (os error 21).
  build.directories = {"proton-9/.runtime-version"};
  auto installed = install(publish(build));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "write runtime stamp: Is a directory (os error 21)");
  EXPECT_TRUE(work_dirs().empty());
  EXPECT_TRUE(fs::is_regular_file(runtime() / "proton-9" / "proton")) << "new runtime in place";
  // The record is unchanged and no warm-up ran, so both come after the stamp is written; the new
  // runtime is already promoted, and the archive is kept.
  EXPECT_EQ(lib::read_install_meta(), record);
  EXPECT_EQ(downloads_dir(), (std::vector<std::string>{"runtime-linux-x86_64-9.0-1.tar.gz"}));
  EXPECT_EQ(warmups(), 0u);
}

TEST_F(RuntimeInstall, ArchiveLinksCannotRedirectTheInstall) {
  const fs::path outside = root() / "outside";
  testing::write_file(outside / "proton", "#!/bin/sh\n");
  testing::write_file(outside / "victim", "keep");

  // The install directory itself a link out of the tree: refused, nothing written through it.
  auto linked_dir = install(publish(with_links({{"proton-9", outside.string()}}, "real")));
  ASSERT_FALSE(linked_dir);
  EXPECT_EQ(linked_dir.error(),
            "runtime tarball missing 'proton-9/proton' (install_dir mismatch?)");
  EXPECT_FALSE(fs::exists(outside / ".runtime-version"));

  // The stamp a link out of the tree: the launcher's stamp replaces the link.
  auto linked_stamp =
      install(publish(with_links({{"proton-9/.runtime-version", (outside / "victim").string()}})));
  ASSERT_TRUE(linked_stamp) << linked_stamp.error();
  EXPECT_FALSE(fs::is_symlink(runtime() / "proton-9" / ".runtime-version"));
  EXPECT_EQ(stamp(), "9.0-1\n");
  EXPECT_EQ(testing::read_file(outside / "victim"), "keep");
}

// What is extracted is the file whose bytes were verified, held open from the hash on: an
// unsigned archive renamed over the final name right after the verification changes nothing.
TEST_F(RuntimeInstall, TheVerifiedArchiveIsTheOneInstalled) {
  // A valid tarball whose digest matches no manifest.
  const std::string unsigned_archive =
      tarball({{"proton", "#!/bin/sh\necho unsigned\n"}, {"files/version", "unsigned"}});
  const auto m = publish();
  const fs::path final_name = data() / "downloads" / "runtime-linux-x86_64-9.0-1.tar.gz";
  RuntimeInstallOptions options;
  bool swapped = false;
  // At the checkpoint after the download, a different archive is renamed over the final name.
  options.checkpoint = [&](std::string_view step) {
    if (step != "runtime downloaded") return;
    ASSERT_TRUE(fs::is_regular_file(final_name));
    testing::write_file(final_name.string() + ".swap", unsigned_archive);
    // rename replaces only the name; a descriptor opened on the verified file before the rename
    // still reads the verified bytes.
    fs::rename(final_name.string() + ".swap", final_name);
    swapped = true;
  };
  auto installed = platform::install_runtime(m, events_, options);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(swapped);
  // The installed files are the signed build's, not the renamed archive's.
  EXPECT_EQ(tree(), testing::runtime_files({}));
  EXPECT_EQ(stamp(), "9.0-1\n");
}

// The archive the install reads is the user's alone from its download on, whatever the umask.
TEST_F(RuntimeInstall, TheDownloadedArchiveIsTheUsersAlone) {
  // With umask 0, a file created without an explicit mode would be readable and writable by every
  // user.
  testing::ScopedUmask mask(000);
  const auto m = publish();
  const fs::path final_name = data() / "downloads" / "runtime-linux-x86_64-9.0-1.tar.gz";
  RuntimeInstallOptions options;
  std::optional<fs::perms> seen;
  options.checkpoint = [&](std::string_view step) {
    // symlink_status reads the mode of the name itself without following a link.
    if (step == "runtime downloaded") seen = fs::symlink_status(final_name).permissions();
  };
  auto installed = platform::install_runtime(m, events_, options);
  ASSERT_TRUE(installed) << installed.error();
  // Exactly 0600: owner read and write, nothing for group or others.
  EXPECT_EQ(seen, fs::perms::owner_read | fs::perms::owner_write);
}

// A signed runtime whose top directory is read-only still installs, and stays removable.
TEST_F(RuntimeInstall, ARuntimeWithReadOnlyDirectoriesInstallsAndIsReplaced) {
  const testing::TreeFiles files = testing::runtime_files({});
  // The archive's top directory carries mode 0555.
  auto installed = install(publish_runtime_archive(tarball(files, "proton-9", 0555), "9.0-1"));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(tree(), files);
  EXPECT_EQ(stamp(), "9.0-1\n");
  // Installed with its top directory at 0755, so later installs can remove it.
  EXPECT_EQ(fs::status(runtime() / "proton-9").permissions(), fs::perms(0755));
  EXPECT_TRUE(work_dirs().empty());
  // The next runtime moves the read-only one aside and removes it.
  installed = install(publish(build_of("9.0-2")));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(tree(), testing::runtime_files(build_of("9.0-2")));
  EXPECT_TRUE(work_dirs().empty());
}

// After a promotion the work folders of launchers that are gone go too, read-only trees of
// earlier launchers included; those of a live process, and names that are no work folder's, stay.
TEST_F(RuntimeInstall, AbandonedWorkFoldersAreRemovedAfterAPromotion) {
  // The child exits at once and is reaped, so its pid names a process that no longer runs.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  // The test's parent is alive while the test runs, so folders named with its pid belong to a live
  // process.
  const std::string live = std::to_string(::getppid());
  testing::write_file(runtime() / (".staging-" + dead) / "proton-9" / "proton", "old");
  testing::write_file(runtime() / (".backup-" + dead) / "proton", "old");
  ::chmod((runtime() / (".staging-" + dead) / "proton-9").c_str(), 0555);
  // Kept names: the live process's folders, a pid with a leading zero that is not the dead pid's
  // string, a suffix that is not a number, and an empty suffix.
  const std::vector<std::string> kept{".staging-" + live, ".backup-" + live, ".staging-0" + dead,
                                      ".backup-x", ".staging-"};
  for (const std::string& name : kept) testing::write_file(runtime() / name / "kept", "k");

  ASSERT_TRUE(install(publish()));
  auto left = work_dirs();
  std::sort(left.begin(), left.end());
  auto expected = kept;
  std::sort(expected.begin(), expected.end());
  // Every abandoned folder of the dead pid is gone; only the kept names remain.
  EXPECT_EQ(left, expected);
}

// A signed archive a few hundred bytes long can hold one entry a thousand folders deep. Under the
// desktop's usual limit of descriptors its work folder still goes when the install fails, and so
// do much deeper ones that earlier launchers left.
TEST_F(RuntimeInstall, WorkFoldersOfAnyDepthAreRemoved) {
  const fs::path source = root() / "deep-source";
  // 1100 nested folders under proton-9 with one file at the bottom, and no proton, so the install
  // fails after extracting it.
  testing::make_deep_tree(source / "proton-9", 1100, [](int dir, std::size_t level) {
    if (level == 1100) ::close(::openat(dir, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  });
  const fs::path archive = root() / "deep.tar.gz";
  const std::string command =
      "tar -C '" + source.string() + "' -czf '" + archive.string() + "' proton-9";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Served under a manifest whose digest matches, so the failure comes after the archive is
  // verified and extracted.
  const auto m = publish_runtime_archive(testing::read_file(archive), "9.0-1");
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // A 3000-deep staging folder of a dead pid, deeper than the 256 descriptors allowed below.
  testing::make_deep_tree(runtime() / (".staging-" + std::to_string(gone)), 3000);

  // With 256 descriptors, removing one open descriptor per level would run out long before 1100
  // levels.
  testing::ScopedFileLimit limit(256);
  auto failed = install(m);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "runtime tarball missing 'proton-9/proton' (install_dir mismatch?)");
  auto left = work_dirs();
  // The failed run removes its own staging folder; the dead pid's folder stays, because abandoned
  // folders are removed only after a promotion.
  EXPECT_EQ(left, (std::vector<std::string>{".staging-" + std::to_string(gone)}));

  auto installed = install(publish());
  ASSERT_TRUE(installed) << installed.error();
  // The promotion of a successful install removes the 3000-deep folder as well.
  EXPECT_TRUE(work_dirs().empty());
}

// A launcher killed at each step of a runtime install: whatever it left, the next run installs
// the runtime and leaves no work folder behind, and a backup left by the killed run is then no
// longer what the runtime lookup finds.
TEST_F(RuntimeInstall, KilledAtANamedStepLeavesNothingAfterTheNextRun) {
  // The client record names "proton-9" as its runtime directory.
  install_client("Vornhold.exe", "proton-9");
  for (const char* step : {"runtime downloaded", "runtime extracting", "runtime backed up",
                           "runtime promoted", "runtime stamped"}) {
    SCOPED_TRACE(step);
    fs::remove_all(runtime());
    fs::remove_all(data() / "downloads");
    preinstall(build_of("8.0-1"));
    const auto m = publish(build_of("9.0-1"));
    // SIGKILL at the named checkpoint, so no cleanup code runs in the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
      RuntimeInstallOptions options;
      options.checkpoint = [step](std::string_view reached) {
        if (reached == step) ::kill(::getpid(), SIGKILL);
      };
      testing::EventRecorder events;
      (void)platform::install_runtime(m, events, options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The child must have died by SIGKILL, or the step was never reached.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (std::string_view(step) == "runtime backed up") {
      // Only the old runtime under the killed run's backup name holds a proton now.
      EXPECT_EQ(lib::find_proton_runtime(), runtime() / (".backup-" + std::to_string(pid)));
    }

    // The next run installs in the parent, from whatever state the killed child left.
    auto installed = install(m);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(work_dirs().empty());
    EXPECT_EQ(lib::find_proton_runtime(), runtime() / "proton-9");
    EXPECT_EQ(tree(), testing::runtime_files(build_of("9.0-1")));
    EXPECT_EQ(stamp(), "9.0-1\n");
  }
}

}  // namespace
}  // namespace vornhold::platform
