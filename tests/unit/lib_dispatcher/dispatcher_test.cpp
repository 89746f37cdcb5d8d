/*
 * Tests command_dispatcher, which turns a table of Command entries into a CommandHandler. A call
 * matched by its exact name has its JSON arguments decoded against the entry's declared keys. Its
 * body then runs on a separate task with the shared AppState and app handle, and it answers
 * through the call's reply future with JSON text or an error. The fixture's table holds bodies
 * that echo their arguments, fail, emit an event, throw mid-update, or wait for a second
 * concurrent call. The tests cover name matching, decoding errors, body outcomes, side-by-side
 * calls, and a call whose task cannot get a thread.
 */
#include "lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/launcher_status.hpp"
#include "support/command_calls.hpp"
#include "support/data_dir_fixture.hpp"
#include "support/in_child.hpp"
#include "support/thread_start.hpp"

namespace vornhold::lib {
namespace {

using testing::call;

// Bodies emit from task threads, so every access goes through mutex_. events() returns a copy,
// letting the test inspect it without holding the lock.
class RecordingHandle : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Lets two bodies prove they run at the same time: each waits until the other has arrived.
class Meeting {
 public:
  // The first caller waits up to 5 seconds. The second raises arrived_ to 2 and wakes it through
  // notify_all, so both return true. A lone caller times out and gets false.
  bool arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

class DispatcherTest : public testing::DataDirTest {
 protected:
  // Counts each run and echoes the two text arguments, which come back as null when absent.
  // "state" shows whether the context points at this fixture's state_: the cases expect true for
  // "save" and false for "launch", matching the second field of their entries.
  json::Value echo(CommandContext& context) {
    ++runs_;
    return json::Object{
        {"gameKey", context.args.text("gameKey")},
        {"displayName", context.args.text("displayName")},
        {"state", context.state == &state_},
    };
  }

  AppState state_{std::nullopt};
  std::shared_ptr<RecordingHandle> handle_ = std::make_shared<RecordingHandle>();
  // Atomic because bodies increment it on task threads while the test body reads it.
  std::atomic<int> runs_ = 0;
  Meeting meeting_;
  // Each entry gives a name, a flag, declared keys each with a bool, and a body. The cases show
  // that keys marked true are required ("save") and keys marked false are optional ("launch").
  const std::vector<Command> table_ = {
      {"save",
       true,
       {{"gameKey", true}, {"displayName", true}},
       [this](CommandContext& c) -> Result<json::Value> { return echo(c); }},
      {"launch",
       false,
       {{"gameKey", false}, {"displayName", false}},
       [this](CommandContext& c) -> Result<json::Value> { return echo(c); }},
      {"fails", true, {}, [](CommandContext&) -> Result<json::Value> { return fail("it failed"); }},
      {"emits",
       false,
       {},
       [](CommandContext& c) -> Result<json::Value> {
         c.handle->emit("download-progress", "{\"percent\":5}");
         return nullptr;
       }},
      {"throws",
       true,
       {},
       [](CommandContext& c) -> Result<json::Value> {
         // Takes the status lock and writes half an update before throwing, so the test can see
         // whether the lock is poisoned and the write discarded.
         auto status = c.state->status.lock();
         status->manifest_version = "half";
         throw std::runtime_error("failed mid-update");
       }},
      {"meet",
       false,
       {},
       [this](CommandContext&) -> Result<json::Value> {
         // Returns "together" only when another "meet" call is running at the same time. Calls run
         // one after another would each fail with "alone".
         if (meeting_.arrive()) return "together";
         return fail("alone");
       }},
  };
  // Members initialise in declaration order, so table_, state_ and handle_ already exist when the
  // dispatcher is built from them.
  const CommandHandler handler_ = command_dispatcher(table_, state_, handle_);
};

TEST_F(DispatcherTest, MatchesWholeNamesExactly) {
  struct Case {
    const char* name;
    bool handled;
  } cases[] = {
      {"save", true}, {"Save", false},  {"save ", false}, {" save", false},
      {"sav", false}, {"saves", false}, {"", false},
  };
  for (const auto& c : cases) {
    // Every case passes valid "save" arguments, so only the name decides whether the call is
    // handled.
    auto pending = call(handler_, c.name, R"({"gameKey":"k","displayName":"d"})");
    EXPECT_EQ(pending.handled, c.handled) << '"' << c.name << '"';
    if (c.handled) {
      EXPECT_TRUE(pending.wait()) << c.name;
    } else {
      // The responder went away unused: no task was started for the call.
      EXPECT_THROW(pending.reply.get(), std::future_error) << '"' << c.name << '"';
    }
  }
}

// Extra keys are ignored. Input that is not a JSON object is reported as a missing first required
// key. gameKey is checked before displayName, so {"gameKey":5} reports the type error and
// {"displayName":5} reports gameKey missing.
TEST_F(DispatcherTest, DecodesArgumentsBeforeTheBodyRuns) {
  const std::string save = "invalid args `gameKey` for command `save`: ";
  struct Case {
    const char* command;
    const char* args;
    Result<std::string> reply;
  } cases[] = {
      {"save", R"({"gameKey":"k","displayName":"d"})",
       R"({"gameKey":"k","displayName":"d","state":true})"},
      {"save", R"({"gameKey":"k","displayName":"d","state":{"x":1},"more":[]})",
       R"({"gameKey":"k","displayName":"d","state":true})"},
      {"save", R"({"gameKey":"k"})",
       fail("invalid args `displayName` for command `save`: "
            "command save missing required key displayName")},
      {"save", R"({"gameKey":5,"displayName":"d"})",
       fail(save + "invalid type: integer `5`, expected a string")},
      {"save", R"({"gameKey":null,"displayName":"d"})",
       fail(save + "invalid type: null, expected a string")},
      {"save", R"({"gameKey":5})", fail(save + "invalid type: integer `5`, expected a string")},
      {"save", R"({"displayName":5})", fail(save + "command save missing required key gameKey")},
      {"save", "[\"k\",\"d\"]", fail(save + "command save missing required key gameKey")},
      {"save", "not json", fail(save + "command save missing required key gameKey")},
      {"launch", "{}", R"({"gameKey":null,"displayName":null,"state":false})"},
      {"launch", R"({"gameKey":null,"displayName":null})",
       R"({"gameKey":null,"displayName":null,"state":false})"},
      {"launch", "null", R"({"gameKey":null,"displayName":null,"state":false})"},
      {"launch", R"({"displayName":"Vex"})",
       R"({"gameKey":null,"displayName":"Vex","state":false})"},
      {"launch", R"({"displayName":true})",
       fail("invalid args `displayName` for command `launch`: "
            "invalid type: boolean `true`, expected a string")},
      {"launch", R"({"gameKey":[1]})",
       fail("invalid args `gameKey` for command `launch`: invalid type: sequence, expected a "
            "string")},
  };
  for (const auto& c : cases) {
    // runs_ builds up across cases. The difference shows that the body ran once on success and
    // never after a decoding error.
    int runs_before = runs_;
    auto pending = call(handler_, c.command, c.args);
    ASSERT_TRUE(pending.handled);
    EXPECT_EQ(pending.wait(), c.reply) << c.command << " " << c.args;
    EXPECT_EQ(runs_ - runs_before, c.reply ? 1 : 0) << c.command << " " << c.args;
  }
}

TEST_F(DispatcherTest, BodyOutcomeEndsTheCall) {
  EXPECT_EQ(call(handler_, "fails").wait(), fail("it failed"));
  // A body returning nullptr answers "null", and its emitted event reaches the handle in the
  // "event payload" form.
  EXPECT_EQ(call(handler_, "emits").wait(), "null");
  EXPECT_EQ(handle_->events(), std::vector<std::string>{"download-progress {\"percent\":5}"});
}

TEST_F(DispatcherTest, ThrowingBodyRejectsAndPoisonsWhatItWasWriting) {
  // The exception becomes a fixed error text, the status lock stays poisoned, and the snapshot
  // shows nullopt instead of "half".
  EXPECT_EQ(call(handler_, "throws").wait(), fail("command throws failed with an internal error"));
  EXPECT_TRUE(state_.status.poisoned());
  EXPECT_EQ(status_snapshot(state_).manifest_version, std::nullopt);
}

TEST_F(DispatcherTest, CallsRunSideBySide) {
  // Both calls start before either is awaited. If the dispatcher ran them in turn, each body would
  // time out and fail "alone".
  auto first = call(handler_, "meet");
  auto second = call(handler_, "meet");
  EXPECT_EQ(first.wait(), "\"together\"");
  EXPECT_EQ(second.wait(), "\"together\"");
}

// A call whose task cannot be given a thread is still answered, its body never runs, and the
// calls after it run as usual.
TEST_F(DispatcherTest, ACallWithoutAThreadIsAnsweredAtOnce) {
  const struct {
    support::ThreadStartFault fault;
    const char* reply;
  } cases[] = {
      {support::ThreadStartFault::no_memory, "could not start command task: std::bad_alloc"},
      {support::ThreadStartFault::no_thread,
       "could not start command task: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // The whole outcome is folded into one string, so each way the check can go wrong gives its
    // own readable text.
    EXPECT_EQ(testing::in_child([&]() -> std::string {
                testing::PendingCall refused_call;
                {
                  // The refusal is scoped to this one call, so the later "fails" call starts its
                  // thread as usual.
                  support::RefusedThreadStarts refused(1, c.fault);
                  refused_call = call(handler_, "save", R"({"gameKey":"k","displayName":"d"})");
                }
                if (!refused_call.handled) return "not handled";
                auto reply = refused_call.wait();
                if (reply) return "answered " + *reply;
                if (runs_ != 0) return "the body ran";
                auto next = call(handler_, "fails").wait();
                // Appending the next call's error shows the dispatcher still runs bodies after a
                // refused start.
                return reply.error() + (next ? "" : ", then " + next.error());
              }),
              std::string(c.reply) + ", then it failed");
  }
}

}  // namespace
}  // namespace vornhold::lib
