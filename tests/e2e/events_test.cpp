// Events from backend threads to the page's listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "shell_driver.hpp"
#include "support/json/json.hpp"

namespace vornhold::testing {
namespace {

// Every payload that reached the page, per listener, as JSON text.
Result<std::string> received(WebKitWebView* view) {
  return run_script(view, "return window.seen;");
}

void emit_from_worker(lib::AppHandle& handle, const std::string& event,
                      const std::string& payload) {
  std::thread([&] { handle.emit(event, payload); }).join();
}

TEST(Events, ReachEveryListenerOfTheirNameUntilItStopsListening) {
  TestCommands commands;
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  auto& handle = *shell.builder.handle();
  emit_from_worker(handle, "test-progress", R"({"early":true})");  // nobody listens yet

  ASSERT_TRUE(run_script(shell.view(), R"(
    window.seen = { a: [], b: [], other: [] };
    const events = window.__VORNHOLD__.event;
    window.stopA = await events.listen('test-progress', (e) => seen.a.push(e.payload));
    window.handlerB = (e) => seen.b.push(e.payload);
    await events.listen('test-progress', window.handlerB);
    await events.listen('other-event', (e) => seen.other.push(e.payload));
    return typeof window.stopA;)") == Result<std::string>("\"function\""));

  emit_from_worker(handle, "test-progress", R"({"percent":50,"bytes_done":5,"bytes_total":10})");
  ASSERT_TRUE(spin_until([&] {
    return received(shell.view()) ==
           Result<std::string>(
               R"({"a":[{"percent":50,"bytes_done":5,"bytes_total":10}],)"
               R"("b":[{"percent":50,"bytes_done":5,"bytes_total":10}],"other":[]})");
  })) << received(shell.view()).value_or("?");

  ASSERT_TRUE(run_script(shell.view(), R"(
    await window.stopA();
    await window.__VORNHOLD__.event.unlisten('test-progress', window.handlerB);
    return 0;)"));
  emit_from_worker(handle, "test-progress", R"({"percent":100})");
  emit_from_worker(handle, "other-event", R"("done")");
  ASSERT_TRUE(spin_until([&] {
    return received(shell.view()).value_or("").find(R"("other":["done"])") != std::string::npos;
  }));
  spin_for(200ms);  // give a wrongly delivered event time to arrive
  EXPECT_EQ(received(shell.view()).value_or("?"),
            R"({"a":[{"percent":50,"bytes_done":5,"bytes_total":10}],)"
            R"("b":[{"percent":50,"bytes_done":5,"bytes_total":10}],"other":["done"]})");
}

// A download's flood of events: the page may skip some, but sees them in order and ends on the
// last one.
TEST(Events, ABurstEndsOnItsLastPayloadInOrder) {
  TestCommands commands;
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  ASSERT_TRUE(run_script(shell.view(), R"(
    window.seen = [];
    await window.__VORNHOLD__.event.listen('burst', (e) => seen.push(e.payload.n));
    return 0;)"));

  constexpr int sent = 20000;
  auto handle = shell.builder.handle();
  std::thread worker([handle] {
    for (int n = 0; n < sent; ++n) handle->emit("burst", "{\"n\":" + std::to_string(n) + "}");
  });
  bool last_arrived = spin_until([&] {
    auto last = run_script(shell.view(), "return seen.length ? seen[seen.length - 1] : -1;");
    return last == Result<std::string>(std::to_string(sent - 1));
  });
  worker.join();
  ASSERT_TRUE(last_arrived);

  auto seen = json::parse_value(run_script(shell.view(), "return seen;").value_or("null"));
  ASSERT_TRUE(seen && seen->array());
  EXPECT_LE(seen->array()->size(), static_cast<size_t>(sent));
  std::uint64_t previous = 0;
  bool first = true;
  for (const auto& n : *seen->array()) {
    auto value = std::get<std::uint64_t>(n.storage());
    if (!first) {
      EXPECT_GT(value, previous);
    }
    previous = value;
    first = false;
  }
}

// A download's chunks arrive spaced out, so a delivery is often still on its way to the page when
// the next event and then the command's reply come. Whatever the spacing, every event sent before
// the reply reaches the page before the reply does: a late event would show progress again after
// the page has hidden it.
TEST(Events, EveryEventSentBeforeAReplyReachesThePageFirst) {
  TestCommands commands;
  struct Spacing {
    std::chrono::microseconds between;
    int events;
  };
  const Spacing spacings[] = {{0us, 500}, {200us, 400}, {1ms, 200}, {4ms, 60}};
  std::shared_ptr<lib::AppHandle> handle;
  std::atomic<const Spacing*> spacing{nullptr};
  commands.on("download", [&](lib::Call call) {
    std::thread([&handle, s = spacing.load(), call] {
      for (int n = 1; n <= s->events; ++n) {
        handle->emit("progress", "{\"n\":" + std::to_string(n) + "}");
        if (s->between.count() > 0) std::this_thread::sleep_for(s->between);
      }
      call.respond(std::string("null"));
    }).detach();
  });
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  handle = shell.builder.handle();
  ASSERT_TRUE(run_script(shell.view(), R"(
    window.seen = [];
    await window.__VORNHOLD__.event.listen('progress', (e) => seen.push(e.payload.n));
    return 0;)"));

  for (const auto& s : spacings) {
    spacing = &s;
    // Each round is run three times: a fault of ordering shows in most runs, not in every one.
    for (int round = 0; round < 3; ++round) {
      auto outcome = run_script(shell.view(), R"(
        seen.length = 0;
        await window.__VORNHOLD__.core.invoke('download', {});
        const atReply = seen.slice();
        await new Promise((resolve) => setTimeout(resolve, 300));
        return { atReply: atReply.length ? atReply[atReply.length - 1] : 0,
                 late: seen.slice(atReply.length) };)",
                                60s);
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(*outcome, "{\"atReply\":" + std::to_string(s.events) + ",\"late\":[]}")
          << s.events << " events " << s.between.count() << "us apart, round " << round;
    }
  }
}

}  // namespace
}  // namespace vornhold::testing
