// Drives the real shell in tests: builds it with a command handler of the test's own, waits on the
// GTK main loop with time-outs, and runs script in the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lib/shell.hpp"
#include "shell/gtk_shell_builder.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::testing {

using namespace std::chrono_literals;

// The limits below only end a test that is stuck: a slow, busy machine (two cores, other builds
// running) takes many times longer than an idle one for any step of a web view.

// Iterates the default main context until `done()` holds or `limit` has passed; returns done().
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);
void spin_for(std::chrono::milliseconds span);

// Runs `body`, the body of an async function, in the top frame of the view's page; its result as
// JSON text (JSON.stringify's, members in order), or the text of what it threw.
Result<std::string> run_script(WebKitWebView* view, const std::string& body,
                               std::chrono::milliseconds limit = 30s);

// Waits until the view shows a completely loaded document of the launcher's scheme with the
// script interface in place.
bool wait_for_launcher_page(WebKitWebView* view, std::chrono::milliseconds limit = 90s);

// Starts loading `uri` and waits until the load has finished (or failed).
bool load_and_wait(WebKitWebView* view, const std::string& uri,
                   std::chrono::milliseconds limit = 30s);

// Commands the test answers itself, by name; every call is recorded, answered or not.
class TestCommands {
 public:
  using Route = std::function<void(lib::Call)>;
  void on(const std::string& name, Route route) { routes_[name] = std::move(route); }
  lib::CommandHandler handler();
  std::vector<std::string> calls() const;  // "name args_json", in arrival order

 private:
  std::map<std::string, Route> routes_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The per-user data and cache directories (where the web view keeps its store) inside a temporary
// directory for the life of the test.
struct PrivateUserDirs {
  PrivateUserDirs();
  TempDir home;
  EnvVar data{"XDG_DATA_HOME", (home.path() / "data").string()};
  EnvVar cache{"XDG_CACHE_HOME", (home.path() / "cache").string()};
};

// The GTK shell, built with `commands`, its page loaded from the launcher's scheme.
class ShellUnderTest {
 public:
  explicit ShellUnderTest(TestCommands& commands);
  PrivateUserDirs dirs;
  shell::GtkShellBuilder builder;
  bool built = false;  // the window is open and the page finished loading
  GtkWindow* window() const { return builder.main_window()->window(); }
  WebKitWebView* view() const { return builder.main_window()->web_view(); }
};

}  // namespace vornhold::testing
