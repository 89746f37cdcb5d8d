#include "lib/dispatcher.hpp"

#include <exception>
#include <string_view>
#include <thread>

#include "support/thread_start.hpp"

namespace vornhold::lib {

namespace {

std::string arg_error(const Command& command, std::string_view key, const std::string& cause) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command.name) +
         "`: " + cause;
}

Result<std::optional<std::string>> decode_arg(const Command& command, const ArgSpec& spec,
                                              const json::Value& args) {
  const json::Value* value = args.find(spec.key);
  if (value == nullptr || (value->is_null() && !spec.required)) {
    if (!spec.required) return std::nullopt;
    return fail(arg_error(
        command, spec.key,
        "command " + std::string(command.name) + " missing required key " + std::string(spec.key)));
  }
  if (const std::string* text = value->string()) return *text;
  return fail(arg_error(command, spec.key,
                        "invalid type: " + json::unexpected_text(*value) + ", expected a string"));
}

// Ends the call whatever the body does: a thrown exception becomes a plain rejection (and has
// already poisoned any guarded value it was changing).
Result<std::string> run_body(const Command& command, AppState& state,
                             std::shared_ptr<AppHandle> handle, std::string_view args_json) {
  try {
    auto args = decode_args(command, args_json);
    if (!args) return fail(args.error());
    CommandContext context{command.takes_state ? &state : nullptr, std::move(handle),
                           std::move(*args)};
    auto reply = command.body(context);
    if (!reply) return fail(reply.error());
    return json::write(*reply);
  } catch (...) {
    return fail("command " + std::string(command.name) + " failed with an internal error");
  }
}

// Everything one call's task needs, owned by the task once its thread runs.
struct Task {
  const Command& command;
  AppState& state;
  std::shared_ptr<AppHandle> handle;
  Call call;
};

void run_task(std::unique_ptr<Task> task) noexcept {
  Result<std::string> reply =
      run_body(task->command, task->state, std::move(task->handle), task->call.args_json);
  try {
    if (task->call.respond) task->call.respond(std::move(reply));
  } catch (...) {
    // The shell's responder has nowhere else to report to.
  }
}

// A call whose task never started is still answered, so that the page is not left waiting.
void answer_unstarted(Task& task, std::string_view why) noexcept {
  try {
    if (task.call.respond)
      task.call.respond(fail("could not start command task: " + std::string(why)));
  } catch (...) {
  }
}

// Every call is its own task on its own thread: nothing queues behind a slow one.
void start_task(std::unique_ptr<Task> task) {
  try {
    support::start_thread([raw = task.get()] { run_task(std::unique_ptr<Task>(raw)); }).detach();
    task.release();  // the thread owns it now, and may already have freed it
  } catch (const std::exception& e) {
    // No thread, or no memory to start one: the task never ran and is still ours.
    answer_unstarted(*task, e.what());
  } catch (...) {
    answer_unstarted(*task, "unknown exception");
  }
}

}  // namespace

void CommandArgs::add(std::string_view key, std::optional<std::string> value) {
  values_.emplace_back(key, std::move(value));
}

const std::optional<std::string>& CommandArgs::text(std::string_view key) const {
  static const std::optional<std::string> none;
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  return none;
}

Result<CommandArgs> decode_args(const Command& command, std::string_view args_json) {
  // Anything but an object carries no members, so only required keys can fail on it.
  auto parsed = json::parse_value(args_json);
  json::Value args = parsed && parsed->object() ? std::move(*parsed) : json::Value(json::Object{});
  CommandArgs decoded;
  for (const ArgSpec& spec : command.args) {
    auto value = decode_arg(command, spec, args);
    if (!value) return fail(value.error());
    decoded.add(spec.key, std::move(*value));
  }
  return decoded;
}

CommandHandler command_dispatcher(std::span<const Command> commands, AppState& state,
                                  std::shared_ptr<AppHandle> handle) {
  return [commands, &state, handle = std::move(handle)](Call call) -> bool {
    for (const Command& command : commands) {
      if (command.name != call.name) continue;
      start_task(std::make_unique<Task>(Task{command, state, handle, std::move(call)}));
      return true;
    }
    return false;
  };
}

}  // namespace vornhold::lib
