/*
 * Builds the launcher's single GTK window. generate_context makes the BuiltinContext and build
 * takes it back, then creates the web context, bridge, window and event delivery. run blocks in
 * the GTK loop until the window's close quits it. The event hub exists from construction, so
 * handle() can be given out early, but its emits are dropped until build attaches the bridge.
 */
#include "shell/gtk_shell_builder.hpp"

#include <gtk/gtk.h>

#include <string>

#include "shell/page_scheme.hpp"
#include "shell/theme.hpp"

namespace vornhold::shell {

GtkShellBuilder::GtkShellBuilder() = default;

GtkShellBuilder::~GtkShellBuilder() {
  // Teardown order matters. Destroying the window calls bridge_.close(), so the window goes before
  // the bridge, and the web context its view used goes last.
  window_.reset();
  bridge_.reset();
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

Result<std::unique_ptr<lib::Context>> GtkShellBuilder::generate_context() {
  return std::make_unique<BuiltinContext>();
}

void GtkShellBuilder::create_web_context(const BuiltinContext& context) {
  // A persistent store of its own, so that the page's storage survives a restart.
  std::string identifier(context.config().product.identifier);
  char* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_page_scheme(web_context_, context.pages());
}

Result<void> GtkShellBuilder::build(std::unique_ptr<lib::Context> context) {
  if (window_) return fail("the shell is already built");
  auto* builtin = dynamic_cast<BuiltinContext*>(context.get());
  if (builtin == nullptr) return fail("the shell was given a context it did not produce");
  // Ownership moves from the generic pointer to context_, now typed as BuiltinContext, so it is
  // deleted only once.
  context.release();
  context_.reset(builtin);
  const AppConfig& config = context_->config();

  // Process-wide names, set once even when a process builds more than one shell.
  static const bool named = [&] {
    if (g_get_prgname() == nullptr) g_set_prgname(std::string(config.product.package_name).c_str());
    g_set_application_name(std::string(config.product.name).c_str());
    return true;
  }();
  (void)named;
  if (!gtk_init_check(nullptr, nullptr))
    return fail("failed to initialize GTK: cannot open display");
  follow_desktop_theme();

  const WindowConfig* main = find_window(config, "main");
  if (main == nullptr) return fail("the configuration declares no window \"main\"");
  // Every step that can fail runs before the web context, bridge or window is made.
  auto token = new_bridge_token();
  if (!token) return fail(token.error());
  create_web_context(*context_);

  // The bridge must exist before the window, because the window's constructor installs it into the
  // new web view.
  bridge_ = std::make_unique<Bridge>(config, commands_, events_, std::move(*token));
  window_ = std::make_unique<MainWindow>(*main, web_context_, *bridge_, events_, [] {
    // This quits only a running loop, since the window can close before run() enters gtk_main.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
  events_->attach([bridge = bridge_.get()](const std::string& event, const std::string& payload,
                                           std::function<void()> taken) {
    bridge->deliver(event, payload, std::move(taken));
  });
  return {};
}

void GtkShellBuilder::run() {
  // Returns at once if build did not make a window or the window is already closed.
  if (window_ && window_->is_open()) gtk_main();
}

}  // namespace vornhold::shell
