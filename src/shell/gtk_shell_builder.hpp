// The desktop shell that start-up builds: GTK 3 and WebKitGTK behind the backend's ShellBuilder.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "lib/shell.hpp"
#include "shell/bridge.hpp"
#include "shell/context.hpp"
#include "shell/event_hub.hpp"
#include "shell/main_window.hpp"

namespace vornhold::shell {

class GtkShellBuilder : public lib::ShellBuilder {
 public:
  GtkShellBuilder();
  ~GtkShellBuilder() override;

  void manage(lib::AppState& state) override { state_ = &state; }
  void set_command_handler(lib::CommandHandler handler) override { commands_ = std::move(handler); }
  std::shared_ptr<lib::AppHandle> handle() override { return events_; }
  Result<std::unique_ptr<lib::Context>> generate_context() override;
  Result<void> build(std::unique_ptr<lib::Context> context) override;
  void run() override;

  lib::AppState* managed_state() const { return state_; }
  // The main window once built; it stays until the builder goes, closed or not.
  MainWindow* main_window() const { return window_.get(); }

 private:
  void create_web_context(const BuiltinContext& context);

  lib::AppState* state_ = nullptr;
  lib::CommandHandler commands_;
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  std::unique_ptr<BuiltinContext> context_;
  WebKitWebContext* web_context_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace vornhold::shell
