// The command dispatcher: matches a page call against a table of commands, decodes its argument
// object and runs the body as a task of its own. Plain C++; the shell supplies calls and replies.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/shell.hpp"
#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::lib {

struct AppState;

// One text argument of a command, read by its exact key.
struct ArgSpec {
  std::string_view key;
  bool required;  // an optional one may be absent or null
};

// The decoded arguments of one call, in the order of the command's specs.
class CommandArgs {
 public:
  void add(std::string_view key, std::optional<std::string> value);
  // None for an absent or null optional argument, and for a key the command does not take.
  const std::optional<std::string>& text(std::string_view key) const;

 private:
  std::vector<std::pair<std::string_view, std::optional<std::string>>> values_;
};

struct CommandContext {
  AppState* state;  // only for commands that take the state; null for the others
  std::shared_ptr<AppHandle> handle;
  CommandArgs args;
};

using CommandBody = std::function<Result<json::Value>(CommandContext&)>;

struct Command {
  std::string_view name;
  bool takes_state;
  std::vector<ArgSpec> args;
  CommandBody body;
};

// The arguments of a call, decoded in spec order; the first failing one names the rejection.
Result<CommandArgs> decode_args(const Command& command, std::string_view args_json);

// The shell's command handler over `commands`, which must outlive every task (a static table).
// It answers false at once for a name outside the table; otherwise it starts the call's task on a
// thread of its own and answers true without waiting for it.
CommandHandler command_dispatcher(std::span<const Command> commands, AppState& state,
                                  std::shared_ptr<AppHandle> handle);

}  // namespace vornhold::lib
