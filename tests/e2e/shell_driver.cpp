/*
 * Helpers that drive a GTK/WebKit shell from a test by iterating the default main context.
 * spin_until is the one wait loop; run_script, load_and_wait and wait_for_launcher_page each build
 * on it with their own deadline. run_script gives WebKit's async callback a heap-held shared_ptr,
 * so the result slot outlives a time-out. TestCommands records each command call under a mutex and
 * then routes it by name. ShellUnderTest wires that handler into a GtkShellBuilder, builds the
 * shell and waits for the launcher page.
 */
#include "shell_driver.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace vornhold::testing {

// The deadline is checked only after done(), so a condition that already holds returns true even
// when the limit is zero.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Never blocks for long, so the deadline is checked a few times a second even when idle.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// The predicate never holds, so this always runs the loop for the whole span: a pause that still
// dispatches events.
void spin_for(std::chrono::milliseconds span) {
  spin_until([] { return false; }, span);
}

namespace {

struct ScriptRun {
  std::optional<Result<std::string>> outcome;
};

// data is the heap-allocated shared_ptr made in run_script. Deleting it drops the callback's
// reference, so the ScriptRun is freed by whichever side lets go last.
void script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<std::shared_ptr<ScriptRun>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // With no GError the failure reads "no result"; otherwise the message is copied into the Result
  // before the error is freed.
  if (value == nullptr) {
    (*run)->outcome = fail(error != nullptr ? error->message : "no result");
    if (error != nullptr) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    (*run)->outcome = std::string(text != nullptr ? text : "");
    g_free(text);
    g_object_unref(value);
  }
  delete run;
}

}  // namespace

Result<std::string> run_script(WebKitWebView* view, const std::string& body,
                               std::chrono::milliseconds limit) {
  // Shared with the callback, which may still arrive after a time-out.
  auto run = std::make_shared<ScriptRun>();
  // Written out by the page itself, which keeps the members in their order.
  std::string wrapped =
      "const value = await (async () => {\n" + body +
      "\n})();\nreturn value === undefined ? 'undefined' : JSON.stringify(value);";
  webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, script_done,
                                                 new std::shared_ptr<ScriptRun>(run));
  // After a time-out this frame returns; a late callback then writes into the ScriptRun that its
  // own shared_ptr keeps alive.
  if (!spin_until([&] { return run->outcome.has_value(); }, limit)) return fail("script timed out");
  return *run->outcome;
}

bool load_and_wait(WebKitWebView* view, const std::string& uri, std::chrono::milliseconds limit) {
  bool finished = false;
  // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK; the
  // flag points at the local finished.
  auto on_change = +[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
  };
  gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(on_change), &finished);
  webkit_web_view_load_uri(view, uri.c_str());
  bool ok = spin_until([&] { return finished; }, limit);
  // Disconnecting before returning is required, because the handler holds the address of the local
  // finished.
  g_signal_handler_disconnect(view, id);
  return ok;
}

lib::CommandHandler TestCommands::handler() {
  return [this](lib::Call call) {
    {
      std::lock_guard lock(mutex_);
      // The call is recorded before the route lookup, so unknown commands also appear in calls().
      calls_.push_back(call.name + " " + call.args_json);
    }
    // routes_ is read without the lock, so routes are registered with on() before the page starts
    // calling.
    auto route = routes_.find(call.name);
    if (route == routes_.end()) return false;
    route->second(std::move(call));
    return true;
  };
}

std::vector<std::string> TestCommands::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

PrivateUserDirs::PrivateUserDirs() {
  std::filesystem::create_directories(home.path() / "data");
  std::filesystem::create_directories(home.path() / "cache");
}

bool wait_for_launcher_page(WebKitWebView* view, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  const std::string probe =
      "return location.protocol === 'vornhold:' && document.readyState === 'complete' && "
      "typeof window.__VORNHOLD__ === 'object';";
  while (std::chrono::steady_clock::now() < end) {
    if (run_script(view, probe, 10s) == Result<std::string>("true")) return true;
    spin_for(20ms);
  }
  return false;
}

ShellUnderTest::ShellUnderTest(TestCommands& commands) {
  builder.set_command_handler(commands.handler());
  auto context = builder.generate_context();
  // If the context cannot be made or the build fails, built stays false.
  if (!context || !builder.build(std::move(*context))) return;
  built = wait_for_launcher_page(view());
}

}  // namespace vornhold::testing
