/*
 * Creates the launcher's window around a web view, wires the bridge and the hub's listener reset
 * into it, and loads the page. Closing, whether by the player or by close(), runs on_destroy.
 * on_destroy shuts the bridge, detaches the hub, clears the pointers that is_open reads, and then
 * calls on_closed.
 */
#include "shell/main_window.hpp"

#include <string>

#include "shell/page_scheme.hpp"
#include "shell/window_icon.hpp"

namespace vornhold::shell {

namespace {

void apply_geometry(GtkWindow* window, const WindowConfig& config) {
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry geometry{};
  int hints = GDK_HINT_MIN_SIZE;
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  // A maximum is hinted only when at least one bound is set, and the missing one becomes G_MAXINT.
  // So max_width 1280 without max_height caps only the width.
  if (config.max_width || config.max_height) {
    hints |= GDK_HINT_MAX_SIZE;
    geometry.max_width = config.max_width.value_or(G_MAXINT);
    geometry.max_height = config.max_height.value_or(G_MAXINT);
  }
  gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
}

WebKitWebView* new_web_view(WebKitWebContext* context) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page is one small static panel: painting it directly costs far less than keeping a
  // composited layer tree, which without a GPU is drawn in software for every frame.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", content, nullptr));
  // The view was built with both objects, so these creation references are dropped here.
  g_object_unref(content);
  g_object_unref(settings);
  return view;
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, WebKitWebContext* context, Bridge& bridge,
                       std::shared_ptr<EventHub> events, std::function<void()> on_closed)
    : bridge_(bridge), events_(std::move(events)), on_closed_(std::move(on_closed)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(config.title).c_str());
  apply_geometry(window_, config);
  if (GdkPixbuf* icon = new_window_icon()) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  view_ = new_web_view(context);
  // Installed before anything loads, so the first document already gets the script interface and
  // the message channel.
  bridge_.install(view_, config.label);
  // Connected before the load starts, so the first committed load is seen too.
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  // The load starts last, after the window and every handler exist.
  webkit_web_view_load_uri(view_, page_url(config.page).c_str());
}

// Destroying a still-open window emits destroy synchronously, and on_destroy uses bridge_. So the
// bridge must outlive this window.
MainWindow::~MainWindow() { close(); }

void MainWindow::close() {
  // After on_destroy window_ is null, so a second close or the destructor does nothing.
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // The bridge is closed first so that no reply or event reaches the view that is going away.
  self->bridge_.close();
  self->events_->detach();
  self->window_ = nullptr;
  self->view_ = nullptr;
  // on_closed runs last, when is_open already reports false.
  if (self->on_closed_) self->on_closed_();
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A committed load is a new document: the old page's listeners went with it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(data)->events_->forget_listeners();
}

}  // namespace vornhold::shell
