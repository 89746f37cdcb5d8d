// The command bridge between the page's script and the shell. It answers only the launcher's own
// page: each message must come through the main window's web view, from a document of the
// launcher's scheme, and carry the token that the script interface injected into that document's
// top frame keeps to itself (frames and other documents never get the interface, so they cannot
// know it).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/shell.hpp"
#include "shell/app_config.hpp"
#include "shell/event_hub.hpp"

namespace vornhold::shell {

// A fresh random token for one bridge (32 hexadecimal digits).
Result<std::string> new_bridge_token();

class Bridge {
 public:
  Bridge(const AppConfig& config, const lib::CommandHandler& commands,
         std::shared_ptr<EventHub> events, std::string token);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Opens the message channel of the window's web view and injects the script interface.
  void install(WebKitWebView* view, std::string_view window_label);
  // Hands one event to the page's listeners (EventHub::Deliver).
  void deliver(const std::string& event, const std::string& payload, std::function<void()> taken);
  // The window is gone: nothing more is answered or delivered.
  void close();

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(WebKitUserContentManager* manager, JSCValue* message,
              WebKitScriptMessageReply* reply);
  bool from_own_page(WebKitUserContentManager* manager, JSCValue* message) const;
  Result<std::string> shell_operation(const std::string& name, const std::string& args,
                                      JSCContext* context);
  void command(const std::string& name, const std::string& args, WebKitScriptMessageReply* reply,
               JSCContext* context);

  const AppConfig& config_;
  const lib::CommandHandler& commands_;
  std::shared_ptr<EventHub> events_;
  std::string token_;
  std::string window_label_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace vornhold::shell
