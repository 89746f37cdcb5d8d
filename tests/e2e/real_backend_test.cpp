// The shell with the real start-up, state and dispatcher: what the launcher page gets back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "app/startup.hpp"
#include "shell_driver.hpp"
#include "support/http_server.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::testing {
namespace {

// The GTK shell as start-up drives it, except that instead of waiting for the player its event
// loop runs the test's script and then closes the window. It counts the calls still unanswered,
// so the test ends only once every backend task has replied.
class ScriptedShell : public shell::GtkShellBuilder {
 public:
  std::function<void(WebKitWebView*)> script;

  void set_command_handler(lib::CommandHandler handler) override {
    GtkShellBuilder::set_command_handler([this, handler](lib::Call call) {
      ++open_calls_;
      call.respond = [this, respond = call.respond](Result<std::string> reply) {
        respond(std::move(reply));
        --open_calls_;
      };
      bool taken = handler(call);
      if (!taken) --open_calls_;
      return taken;
    });
  }

  void run() override {
    if (wait_for_launcher_page(main_window()->web_view())) script(main_window()->web_view());
    spin_until([this] { return open_calls_ == 0; }, 60s);
    main_window()->close();
  }

 private:
  std::atomic<int> open_calls_{0};
};

TEST(RealBackend, AnswersThePageThroughTheDispatcher) {
  PrivateUserDirs dirs;
  TempDir data;
  // No manifest server answers: the page's own update check fails at once instead of going out.
  EnvVar manifest("VORNHOLD_MANIFEST_URL",
                  "https://127.0.0.1:" + std::to_string(unused_port()) + "/manifest/manifest.json");
  const std::string status =
      R"({"launcher_version":"0.1.9","build_version":"0.1.9","manifest_version":null,)"
      R"("installed_client_version":null,"last_check":null,"generated_at":null,"playable":false})";
  const std::string get_status = "return await window.__VORNHOLD__.core.invoke('get_status', {});";
  const struct {
    std::string data_dir;
    std::string script;
    std::string outcome;
  } cases[] = {
      {(data.path() / "Vornhold").string(), get_status, status},
      // A data directory that cannot be made leaves the launcher running and the status the same.
      {"/proc/vornhold-cannot-exist", get_status, status},
      {(data.path() / "Vornhold").string(),
       "try { await window.__VORNHOLD__.core.invoke('nope', {}); return 'resolved'; }"
       " catch (reason) { return reason; }",
       R"("Command nope not found")"},
  };
  for (const auto& c : cases) {
    EnvVar data_dir("VORNHOLD_DATA_DIR", c.data_dir);
    ScriptedShell shell;
    std::string outcome = "<the page never loaded>";
    shell.script = [&](WebKitWebView* view) {
      auto result = run_script(view, c.script);
      outcome = result ? *result : "error: " + result.error();
    };
    EXPECT_EQ(app::startup(shell), 0);
    EXPECT_EQ(outcome, c.outcome) << c.data_dir << "\n" << c.script;
  }
}

}  // namespace
}  // namespace vornhold::testing
