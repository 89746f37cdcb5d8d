// The whole launch against a loopback HTTPS ticket service, a real secret store on a private bus
// and the stand-in proton, which records the arguments and environment it was started with.
#include "app/game_launch.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "lib/app_state.hpp"
#include "player/player_config.hpp"
#include "player/player_key_store.hpp"
#include "support/command_calls.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/fake_proton.hpp"
#include "support/http_server.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::app {
namespace {

using namespace std::chrono_literals;
using vornhold::testing::EnvVar;
using vornhold::testing::read_file;
using vornhold::testing::write_file;

// The key a test types; expect_key_nowhere and the failure cases check that no argument,
// environment value, log or error message of a launch contains it.
constexpr const char* kKey = "vh_live_Zq8sK3pW0xYt";
// Stored by save_identity, so a request carrying this key shows that the saved key was read and
// not a typed one.
constexpr const char* kSavedKey = "vh_live_saved_key_01";

// Built once by repeating the 16 hex digits until there are at least 362 characters (23 copies,
// 368) and cutting to 362, so the ticket_hex field and the --ticket-hex argument can be compared
// as exact strings.
const std::string kHex = [] {
  std::string hex;
  while (hex.size() < 362) hex += "0123456789abcdef";
  hex.resize(362);
  return hex;
}();

// The reply SetUp registers for every test; its host and port are the values ticket_args expects
// after --host and --realtime.
std::string ticket_reply() {
  return R"({"ticket_hex":")" + kHex +
         R"(","host":"play.ostreval.example","port":7777,"expires_at":"2026-12-16T12:00:00Z"})";
}

// The same reply with the host inserted verbatim and nothing escaped, so a case can put JSON
// escapes or option-like text where the host goes.
std::string host_reply(const std::string& host) {
  return R"({"ticket_hex":")" + kHex + R"(","host":")" + host +
         R"(","port":7777,"expires_at":"2026-12-16T12:00:00Z"})";
}

// A single CA for the whole process: the server certificates and the root the launch trusts both
// come from it, so each HttpServer a test makes is accepted.
const vornhold::testing::TestCa& test_ca() {
  static const vornhold::testing::TestCa ca;
  return ca;
}

// Turns a host path into the drive-Z form the launch arguments carry, for example
// /opt/c/bin/Game.exe becomes Z:\opt\c\bin\Game.exe.
std::string z_path(const std::filesystem::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Waits for a condition a slow machine may take a while to reach.
template <class F>
bool eventually(F condition, std::chrono::seconds limit = 30s) {
  // Checks the condition before the first sleep, then polls every 20 ms; returns true as soon as
  // it holds and false once the deadline has passed.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Each test gets a data directory from DataDirTest, a secret service for the game key, an HTTPS
// ticket service, and environment variables that point the launcher and the proton at them.
class GameLaunchTest : public vornhold::testing::DataDirTest {
 protected:
  void SetUp() override {
    // If the secret service did not start, every key save and load would fail for that reason, so
    // the test stops here and shows the start error.
    ASSERT_EQ(store_.start_error(), "");
    // The default reply for every test; a case that needs another status or body starts a server
    // of its own instead.
    ticket_service_.post("/mint/ticket", vornhold::testing::declared_body(ticket_reply()));
  }
  void TearDown() override {
    // A game left running by a test ends with it; its reaper in the launcher then collects it.
    if (auto pid = game_pid()) ::kill(*pid, SIGKILL);
  }

  // An installed client, a runtime whose `proton` is the stand-in, and a ready prefix.
  void set_up_game() const {
    // The install record names bin/Game.exe, which game_exe turns into the argument the tests
    // expect.
    install_client("bin/Game.exe");
    // The "no assets" case removes this folder to get the incomplete-files message.
    std::filesystem::create_directories(client() / "assets");
    vornhold::testing::write_fake_proton(runtime() / "proton-9.0");
    // The "no prefix" case removes compatdata to get the not-ready message.
    std::filesystem::create_directories(data() / "compatdata" / "pfx");
  }

  // Only the trusted root is changed from the built-in settings; key and name are passed on
  // untrimmed, so trimming and blank handling are left to launch_game.
  Result<void> launch(std::optional<std::string> key, std::optional<std::string> name) const {
    mint::MintSettings settings = mint::MintSettings::built_in();
    settings.client.root_certificates = test_ca().certificate_pem();
    return launch_game(LaunchRequest{std::move(key), std::move(name)}, settings);
  }

  // Parses the records the proton writes to records_ at each start.
  std::vector<vornhold::testing::ProtonCall> calls() const {
    return vornhold::testing::recorded_proton_calls(records_);
  }
  // The proton writes its pid to started_, so a missing file means no game was started; stol
  // throws if the file holds no number.
  std::optional<pid_t> game_pid() const {
    std::error_code ec;
    if (!std::filesystem::exists(started_, ec)) return std::nullopt;
    return static_cast<pid_t>(std::stol(read_file(started_)));
  }
  std::string game_exe() const { return z_path(client() / "bin" / "Game.exe"); }
  // What a minted ticket adds after the executable, in this order; the port and host match
  // ticket_reply.
  std::vector<std::string> ticket_args() const {
    return {"--realtime", "7777", "--host", "play.ostreval.example", "--ticket-hex", kHex};
  }
  // Writes player.json as given and stores kSavedKey; an ASSERT inside a void helper only returns
  // from the helper, so the calling test goes on after a failure.
  void save_identity(const std::string& file) const {
    write_file(data() / "player.json", file);
    ASSERT_TRUE(player::save_game_key(data(), kSavedKey));
  }

  // The key must not be in the game's arguments, its environment or its log.
  void expect_key_nowhere(const std::string& key) const {
    // Checks every recorded start, not just the first.
    for (const auto& call : calls()) {
      for (const auto& arg : call.args) EXPECT_EQ(arg.find(key), std::string::npos) << arg;
      for (const auto& [name, value] : call.env) {
        EXPECT_EQ(value.find(key), std::string::npos) << name;
      }
    }
    std::error_code ec;
    // There is no log to check when the proton never ran.
    if (std::filesystem::exists(data() / "proton.log", ec)) {
      EXPECT_EQ(read_file(data() / "proton.log").find(key), std::string::npos);
    }
  }

  vornhold::testing::PrivateSecretService store_;
  vornhold::testing::HttpServer ticket_service_{test_ca().issue_server_certificate()};
  // The proton appends a record here at each start, read back by calls().
  std::filesystem::path records_ = root() / "proton-calls";
  std::filesystem::path started_ = root() / "game.pid";

 private:
  // Reads ticket_service_, which already exists because members are built in declaration order and
  // it is declared earlier; moving this above it would read an unbuilt server.
  EnvVar mint_url_{"VORNHOLD_MINT_URL", ticket_service_.url("/")};
  // Tell the proton where to record its calls and where to write its pid.
  EnvVar record_{vornhold::testing::fake_proton_record, records_.string()};
  EnvVar started_var_{vornhold::testing::fake_proton_started, started_.string()};
  // The game keeps running unless a test makes it end.
  EnvVar hang_{vornhold::testing::fake_proton_hang, "1"};
};

// No key and a name of blanks make an offline launch: no ticket request, only run and the
// executable as arguments, and no identity saved.
TEST_F(GameLaunchTest, WithoutAnIdentityTheClientStartsOffline) {
  set_up_game();
  // Unset, so the "0" checked below comes from the launcher, not from the environment the test
  // runs in.
  EnvVar wayland("PROTON_ENABLE_WAYLAND", std::nullopt);
  {
    // The inner scope ends launched before the checks; the game keeps running because the hang
    // variable is set.
    auto launched = launch(std::nullopt, "   ");
    ASSERT_TRUE(launched) << launched.error();
  }
  EXPECT_TRUE(ticket_service_.requests().empty());
  auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].args, (std::vector<std::string>{"run", game_exe()}));
  // Proton's prefix goes under data()/compatdata, the folder set_up_game filled.
  EXPECT_EQ(recorded[0].env.at("STEAM_COMPAT_DATA_PATH"), (data() / "compatdata").string());
  EXPECT_EQ(recorded[0].env.at("STEAM_COMPAT_CLIENT_INSTALL_PATH"), client().string());
  EXPECT_EQ(recorded[0].env.at("PROTON_ENABLE_WAYLAND"), "0");
  // Standard output and standard error share the one log, from its start.
  const std::string log = read_file(data() / "proton.log");
  // starts_with proves nothing reached the log before the proton's first line, and the next check
  // that standard error lands in the same file.
  EXPECT_TRUE(log.starts_with("fake proton: run " + game_exe() + "\n")) << log;
  EXPECT_NE(log.find("fake proton: on standard error\n"), std::string::npos) << log;
  // An offline launch writes no identity.
  EXPECT_FALSE(std::filesystem::exists(data() / "player.json"));
}

TEST_F(GameLaunchTest, ATypedIdentityIsMintedThenSavedAndTheTicketPassedOn) {
  set_up_game();
  {
    // The key has two spaces on each side and the name one; the header, body and player.json show
    // both trimmed.
    auto launched = launch(std::string("  ") + kKey + "  ", " Ace ");
    ASSERT_TRUE(launched) << launched.error();
  }

  auto seen = ticket_service_.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The key goes only in this header; the body carries just the name.
  EXPECT_EQ(seen[0].header("x-api-key"), kKey);
  EXPECT_EQ(seen[0].body, R"({"display_name":"Ace"})");
  auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  std::vector<std::string> expected = {"run", game_exe()};
  for (const auto& arg : ticket_args()) expected.push_back(arg);
  EXPECT_EQ(recorded[0].args, expected);
  // Two-space indented JSON with no trailing newline, byte for byte.
  EXPECT_EQ(read_file(data() / "player.json"), "{\n  \"display_name\": \"Ace\"\n}");
  EXPECT_EQ(player::load_game_key(data()), kKey);
  expect_key_nowhere(kKey);
}

TEST_F(GameLaunchTest, TheSavedIdentityIsUsedWhenNoKeyIsTyped) {
  set_up_game();
  save_identity(R"({"display_name":"Vex"})");
  // Read before the launch to show afterwards that the file is byte for byte the same.
  const std::string before = read_file(data() / "player.json");
  // A name typed without a key is ignored.
  {
    // An empty key counts as none, so the saved key and saved name are sent and the typed name
    // never reaches the service.
    auto launched = launch("", "Someone Else");
    ASSERT_TRUE(launched) << launched.error();
  }
  auto seen = ticket_service_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("x-api-key"), kSavedKey);
  EXPECT_EQ(seen[0].body, R"({"display_name":"Vex"})");
  ASSERT_EQ(calls().size(), 1u);
  // 8 is run, the executable and the six ticket arguments.
  EXPECT_EQ(calls()[0].args.size(), 8u);
  EXPECT_EQ(read_file(data() / "player.json"), before);  // a saved identity is not written again
  expect_key_nowhere(kSavedKey);
}

TEST_F(GameLaunchTest, ASavedIdentityWithoutANameStartsOffline) {
  set_up_game();
  // A key is saved but the name is blank, so the launch goes offline without asking the service.
  save_identity(R"({"display_name":"   "})");
  {
    auto launched = launch(std::nullopt, std::nullopt);
    ASSERT_TRUE(launched) << launched.error();
  }
  EXPECT_TRUE(ticket_service_.requests().empty());
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0].args, (std::vector<std::string>{"run", game_exe()}));
}

TEST_F(GameLaunchTest, IdentityFailuresStartNothingAndSaveNothing) {
  // requests is 0 where the launcher refuses the input before any request and 1 where it refuses
  // the service's answer.
  struct Case {
    const char* label;
    std::optional<std::string> key, name;
    int status;  // of the ticket service
    std::string message;
    std::size_t requests;
    // The last two cases replace this with replies whose host the launcher must refuse.
    std::string reply = ticket_reply();
  } cases[] = {
      {"key without a name", kKey, "  ", 200,
       "enter both the game key and a callsign, or leave both blank", 0},
      {"key of a bad form", "vh_live abc", "Ace", 200,
       "game key contains whitespace or invalid characters", 0},
      {"name of a bad form", kKey, "admin", 200, "that display name is reserved", 0},
      {"key refused", kKey, "Ace", 401, "game key rejected — check the key and try again", 1},
      {"service down", kKey, "Ace", 503, "ticket service unavailable — try again shortly", 1},
      {"a host that is no host", kKey, "Ace", 200, "ticket response has an invalid host", 1,
       host_reply("a\\u0000b")},
      {"a host that is an option", kKey, "Ace", 200, "ticket response has an invalid host", 1,
       host_reply("--connect-to=elsewhere")},
  };
  // Set up once: no case may start the game, so the data directory should stay as it is between
  // cases.
  set_up_game();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh server per case, so its request count starts at 0 and it answers with the case's own
    // status and body.
    vornhold::testing::HttpServer service(test_ca().issue_server_certificate());
    service.post("/mint/ticket", vornhold::testing::declared_body(c.reply, c.status));
    // Points the launch at this case's server for the loop body instead of the fixture's.
    EnvVar url("VORNHOLD_MINT_URL", service.url());
    auto launched = launch(c.key, c.name);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), c.message);
    // The error must not quote the key, even when the key is the refused one.
    EXPECT_EQ(launched.error().find(kKey), std::string::npos);
    EXPECT_EQ(service.requests().size(), c.requests);
    // calls() accumulates across cases, so staying empty after each case shows that no case
    // started the proton.
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(std::filesystem::exists(data() / "player.json"));
    EXPECT_EQ(player::load_game_key(data()), std::nullopt);
  }
}

// set_up_game is not called, so no client is installed: the key is minted and saved before the
// client check fails.
TEST_F(GameLaunchTest, AMintedIdentityIsSavedEvenWhenTheClientIsMissing) {
  auto launched = launch(kKey, "Ace");
  EXPECT_EQ(launched, Result<void>(fail("no client installed — run an update first")));
  EXPECT_EQ(ticket_service_.requests().size(), 1u);
  EXPECT_EQ(read_file(data() / "player.json"), "{\n  \"display_name\": \"Ace\"\n}");
  EXPECT_EQ(player::load_game_key(data()), kKey);
}

TEST_F(GameLaunchTest, EachMissingPieceHasItsMessage) {
  // A local captured by value, because the "executable gone" lambda does not capture this.
  const auto exe = client() / "bin" / "Game.exe";
  struct Case {
    const char* label;
    std::function<void()> break_it;
    std::string message;
  } cases[] = {
      {"no assets beside a Windows client",
       [this] { std::filesystem::remove_all(client() / "assets"); },
       "client files are incomplete — press CHECK FOR UPDATES while online"},
      {"a name with a backslash in the client tree",
       [this] { write_file(client() / "assets" / "a\\b.pak", "x"); },
       "client files are incomplete — press CHECK FOR UPDATES while online"},
      {"no install record", [this] { std::filesystem::remove(client() / "install.json"); },
       "no client installed — run an update first"},
      {"the executable gone", [exe] { std::filesystem::remove(exe); },
       "installed executable missing at " + exe.string() + " (re-download required)"},
      {"no runtime", [this] { std::filesystem::remove_all(runtime() / "proton-9.0"); },
       "Proton runtime not installed — run CHECK FOR UPDATES once online, then PLAY"},
      {"no prefix", [this] { std::filesystem::remove_all(data() / "compatdata"); },
       "Proton prefix is not ready — press PLAY again to finish setup"},
      {"a directory planted as the log",
       [this] { std::filesystem::create_directories(data() / "proton.log"); },
       "create proton.log: Is a directory (os error 21)"},
      {"a proton that cannot run",
       [this] { ::chmod((runtime() / "proton-9.0" / "proton").c_str(), 0644); },
       "launch failed: Permission denied (os error 13)"},
      {"a game that ends at once",
       [] {
         ::unsetenv(vornhold::testing::fake_proton_hang);
         ::setenv(vornhold::testing::fake_proton_exit, "1", 1);
       },
       "Proton exited before the game window opened (exit status: 1). See proton.log."},
      {"a game killed by a signal",
       [] {
         ::unsetenv(vornhold::testing::fake_proton_hang);
         ::setenv(vornhold::testing::fake_proton_signal, "KILL", 1);
       },
       "Proton exited before the game window opened (signal: 9 (SIGKILL)). See proton.log."},
      {"a game that ends cleanly but too soon",
       [] {
         ::unsetenv(vornhold::testing::fake_proton_hang);
         ::setenv(vornhold::testing::fake_proton_delay, "0.5", 1);
       },
       "Proton exited before the game window opened (exit status: 0). See proton.log."},
  };
  // These three and the unsets at the end of each case keep one case's proton exit, signal or
  // delay from reaching the next.
  EnvVar exit_code(vornhold::testing::fake_proton_exit, std::nullopt);
  EnvVar signal(vornhold::testing::fake_proton_signal, std::nullopt);
  EnvVar delay(vornhold::testing::fake_proton_delay, std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from an empty data directory and a full set-up, then breaks exactly one
    // thing.
    std::filesystem::remove_all(data());
    set_up_game();
    c.break_it();
    // No key and no name means no ticket request, so the error comes from the install check or
    // from the start.
    auto launched = launch(std::nullopt, std::nullopt);
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), c.message);
    ::unsetenv(vornhold::testing::fake_proton_exit);
    ::unsetenv(vornhold::testing::fake_proton_signal);
    ::unsetenv(vornhold::testing::fake_proton_delay);
    ::setenv(vornhold::testing::fake_proton_hang, "1", 1);
    // A case that left a proton running would otherwise hand it to the next case.
    if (auto pid = game_pid()) ::kill(*pid, SIGKILL);
  }
  // The game that ended early left its output.
  EXPECT_NE(read_file(data() / "proton.log").find("fake proton: run"), std::string::npos);
}

TEST_F(GameLaunchTest, ARunningGameIsLeftRunningAndReapedWhenItEnds) {
  set_up_game();
  const auto start = std::chrono::steady_clock::now();
  {
    auto launched = launch(std::nullopt, std::nullopt);
    ASSERT_TRUE(launched) << launched.error();
  }
  // The launch returns only after at least 1.5 s, and the "ends cleanly but too soon" case shows
  // that a proton gone after 0.5 s still fails.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  auto pid = game_pid();
  ASSERT_TRUE(pid);
  // The entries under /proc/<pid>/fd show where the game's standard streams point.
  const auto proc = std::filesystem::path("/proc") / std::to_string(*pid);
  // Still running, its input the null device and both outputs in proton.log.
  ASSERT_EQ(::kill(*pid, 0), 0);
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "0"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "1"), data() / "proton.log");
  EXPECT_EQ(std::filesystem::read_symlink(proc / "fd" / "2"), data() / "proton.log");

  // Once it ends it does not linger as a zombie while the launcher runs on.
  ASSERT_EQ(::kill(*pid, SIGTERM), 0);
  // /proc/<pid> stays while an unreaped zombie exists, so its disappearance shows the launcher
  // collected the exit status.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(proc); }));
}

TEST_F(GameLaunchTest, TheCommandRepliesNullOnceTheGameRuns) {
  set_up_game();
  lib::AppState state(std::nullopt);
  // Calls go through the command table as the app dispatches them.
  auto handler = lib::command_dispatcher(command_table(), state, nullptr);
  // A null gameKey with no name is an offline launch; the wait leaves room for the 1.5 s start on
  // a slow machine.
  auto reply = vornhold::testing::call(handler, "launch_game", R"({"gameKey":null})").wait(30s);
  // Success is the JSON text null.
  EXPECT_EQ(reply, Result<std::string>("null"));
  EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
}  // namespace vornhold::app
