// Events from backend threads to the page's listeners.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vornhold::testing
