// What start-up needs of the desktop shell. The GTK shell in src/shell implements it; the backend
// never includes GTK.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "support/result.hpp"

namespace vornhold::lib {

struct AppState;

// Ends one page call: the reply as JSON text, or the message the call rejects with.
using Responder = std::function<void(Result<std::string>)>;

// One call from the page: command name, argument object as JSON text, and its responder.
struct Call {
  std::string name;
  std::string args_json;
  Responder respond;
};

// Answers whether it took the call; a call it did not take is rejected with
// "Command {} not found" by the shell.
using CommandHandler = std::function<bool(Call)>;

// The built-in context: configuration and carried page files, produced once before building.
class Context {
 public:
  virtual ~Context() = default;
};

class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;
  // The managed state, found by every command task for the life of the process.
  virtual void manage(AppState& state) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // The handle through which backend tasks emit events; valid from before `build` until exit.
  virtual std::shared_ptr<AppHandle> handle() = 0;
  // Produces the built-in context; start-up calls it on a thread of its own.
  virtual Result<std::unique_ptr<Context>> generate_context() = 0;
  // Creates the main window and loads the page; the error is the shell's description.
  virtual Result<void> build(std::unique_ptr<Context> context) = 0;
  // Runs the window event loop on this thread until the main window closes.
  virtual void run() = 0;
};

}  // namespace vornhold::lib
