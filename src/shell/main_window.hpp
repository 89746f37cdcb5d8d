// The launcher's one window: a GTK window holding the web view that shows the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/app_config.hpp"
#include "shell/bridge.hpp"
#include "shell/event_hub.hpp"

namespace vornhold::shell {

class MainWindow {
 public:
  // Creates and shows the window that `config` describes, its web view on `context` with the
  // bridge installed, and starts loading its page. `on_closed` runs once the window is gone.
  MainWindow(const WindowConfig& config, WebKitWebContext* context, Bridge& bridge,
             std::shared_ptr<EventHub> events, std::function<void()> on_closed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool is_open() const { return window_ != nullptr; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // Closes the window as the player would, and ends its page.
  void close();

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  Bridge& bridge_;
  std::shared_ptr<EventHub> events_;
  std::function<void()> on_closed_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace vornhold::shell
