// Every name in the data directory that the launcher writes, with a link planted there by a local
// user to a victim file outside the data directory: the victim keeps its bytes and its mode. Each
// row runs the launcher's own writer of that name, against a real secret store, a real stand-in
// Proton and a loopback release server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "install/client_install.hpp"
#include "lib/app_state.hpp"
#include "lib/install_meta.hpp"
#include "lib/launcher_log.hpp"
#include "platform/linux/proton_log.hpp"
#include "platform/linux/proton_watch.hpp"
#include "platform/linux/runtime_install.hpp"
#include "player/player_status.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/download_events.hpp"
#include "support/fake_proton.hpp"
#include "support/fake_proton_release.hpp"
#include "support/fs.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace vornhold {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A record the runtime install takes as the client's, so that it rewrites it.
const std::string kRecord =
    R"({"version":"1.0.0","executable":"Game.exe","platform":"linux-x86_64","runtime_dir":null})";

struct Stat {
  mode_t mode = 0;
  nlink_t links = 0;
  bool regular = false;
};

Stat stat_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_nlink, S_ISREG(st.st_mode)};
}

class PlantedLinks : public testing::DataDirTest {
 protected:
  void SetUp() override { ASSERT_EQ(store_.start_error(), ""); }

  fs::path victim() const { return root() / "victim"; }
  fs::path proton_dir() const { return runtime() / "proton-9"; }

  testing::PrivateSecretService store_;
  testing::ReleaseServer server_;
  testing::EventRecorder events_;
  testing::EnvVar record_{testing::fake_proton_record, (root() / "records").native()};
};

TEST_F(PlantedLinks, NoWriterGoesThroughALinkToAFileOutside) {
  const std::string pid = std::to_string(::getpid());
  struct Case {
    std::string name;                     // relative to the data directory
    std::function<void()> arrange;        // what the writer needs beside the name
    std::function<Result<void>()> write;  // the launcher's writer of the name
    bool line_dropped = false;            // appended to, so the link makes it give up
  };
  const std::vector<Case> cases = {
      {"player.json", [] {},
       [] {
         auto saved = player::save_player_config("vh_live_0123456789", "Vex");
         return saved ? Result<void>() : fail(saved.error());
       }},
      {"player.json.new-" + pid, [] {},
       [] {
         auto saved = player::save_player_config("vh_live_0123456789", "Vex");
         return saved ? Result<void>() : fail(saved.error());
       }},
      {"proton.log", [] {},
       [] {
         auto log = platform::create_log_file(platform::game_log_name);
         if (!log) return Result<void>(fail(log.error()));
         return support::write_all(log->get(), "game output\n");
       }},
      {"proton-warmup.log", [this] { testing::write_fake_proton(proton_dir()); },
       [this] { return platform::warm_up_prefix(proton_dir()); }},
      {"launcher.log", [] {},
       [] {
         lib::AppState state(std::nullopt);
         lib::append_launcher_log(state, lib::UpdateCheck{});
         return Result<void>();
       },
       true},
      {"client/install.json (runtime install)", [] {},
       [] { return platform::set_install_meta_runtime_dir("proton-9"); }},
      {"client/install.json (client install)", [] {},
       [] {
         return install::write_install_meta({"1.2.0", "Game.exe", "linux-x86_64", std::nullopt});
       }},
      {"client/version.txt", [] {}, [] { return install::write_version_file("1.2.0"); }},
      {"runtime/proton-9/.runtime-version", [] {},
       [this] {
         platform::RuntimeInstallOptions options;
         // Planted between the tree's promotion and its stamp.
         options.checkpoint = [this](std::string_view step) {
           if (step == "runtime promoted")
             fs::create_hard_link(victim(), proton_dir() / platform::runtime_stamp_name);
         };
         auto installed = platform::install_runtime(server_.publish({}, {}), events_, options);
         return installed ? Result<void>() : fail(installed.error());
       }},
  };
  for (const Case& c : cases) {
    for (bool hard : {true, false}) {
      const std::string name = c.name.substr(0, c.name.find(' '));
      SCOPED_TRACE(c.name + (hard ? ", hard link" : ", symbolic link"));
      fs::remove_all(data());
      fs::create_directories(client());
      write_file(client() / "install.json", kRecord);
      write_file(victim(), kRecord);
      ASSERT_EQ(::chmod(victim().c_str(), 0644), 0);
      c.arrange();
      const fs::path at = data() / name;
      const bool planted_by_the_row = name.ends_with(platform::runtime_stamp_name);
      if (!planted_by_the_row) {
        fs::create_directories(at.parent_path());
        fs::remove(at);
        if (hard)
          fs::create_hard_link(victim(), at);
        else
          fs::create_symlink(victim(), at);
      } else if (!hard) {
        continue;  // the archive's own links at the stamp: tests/integration/platform_runtime
      }

      auto written = c.write();
      EXPECT_TRUE(written) << written.error();

      EXPECT_EQ(read_file(victim()), kRecord);
      const Stat kept = stat_of(victim());
      EXPECT_EQ(kept.mode, 0644u);
      if (c.line_dropped) {
        EXPECT_EQ(kept.links, hard ? 2u : 1u) << "the planted link stays as it was";
        continue;
      }
      if (!written) continue;
      // The name now holds a file of the launcher's own.
      const Stat made = stat_of(at.string().ends_with(pid) ? data() / "player.json" : at);
      EXPECT_TRUE(made.regular);
      EXPECT_EQ(made.links, 1u);
      EXPECT_EQ(kept.links, 1u);
    }
  }
}

}  // namespace
}  // namespace vornhold
