// The command bridge of the real web view: calls and their replies, rejections, the shell's own
// operations, and pages that must not reach the launcher.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shell_driver.hpp"
#include "support/http_server.hpp"

namespace vornhold::testing {
namespace {

// The script of a call that reports how it settled, whatever the outcome.
std::string settle(const std::string& name, const std::string& args_js) {
  return "try {\n"
         "  return { resolved: await window.__VORNHOLD__.core.invoke('" +
         name + "', " + args_js +
         ") };\n"
         "} catch (reason) {\n"
         "  return { rejected: reason, type: typeof reason };\n"
         "}";
}

TEST(Bridge, CallsReachTheHandlerAndResolveWithTheReplyFromAnyThread) {
  TestCommands commands;
  // Answers from a worker, as the dispatcher does, with the arguments it got and a tricky text.
  commands.on("echo", [](lib::Call call) {
    std::thread([call] {
      call.respond("{\"args\":" + call.args_json +
                   ",\"text\":\"quote \\\" backslash \\\\ </script> \u2028 \u00e9 \\u0000\"}");
    }).detach();
  });
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);

  const struct {
    std::string args_js;
    std::string reply;
  } cases[] = {
      {"{ gameKey: 'k', displayName: null, n: 7, list: [1, 'two', { three: true }] }",
       R"({"resolved":{"args":{"gameKey":"k","displayName":null,"n":7,"list":[1,"two",{"three":true}]},"text":"quote \" backslash \\ </script> )"
       "\u2028 \u00e9 \\u0000\"}}"},
      {"undefined", R"({"resolved":{"args":{},"text":"quote \" backslash \\ </script> )"
                    "\u2028 \u00e9 \\u0000\"}}"},
  };
  for (const auto& c : cases) {
    auto reply = run_script(shell.view(), settle("echo", c.args_js));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, c.reply) << c.args_js;
  }
}

TEST(Bridge, RejectsWithTheMessageTextItself) {
  TestCommands commands;
  commands.on("fails", [](lib::Call call) { call.respond(fail("download failed: disk full")); });
  commands.on("twice", [](lib::Call call) {
    call.respond(std::string("1"));
    call.respond(fail("answered twice"));
  });
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);

  const struct {
    const char* name;
    const char* outcome;
  } cases[] = {
      {"nope", R"({"rejected":"Command nope not found","type":"string"})"},
      {"Fails", R"({"rejected":"Command Fails not found","type":"string"})"},
      {"fails ", R"({"rejected":"Command fails  not found","type":"string"})"},
      {"fails", R"({"rejected":"download failed: disk full","type":"string"})"},
      {"twice", R"({"resolved":1})"},
  };
  for (const auto& c : cases) {
    auto outcome = run_script(shell.view(), settle(c.name, "{}"));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, c.outcome) << c.name;
  }

  // The name is all that the page sent: past a NUL it is still a different name, not "twice".
  auto outcome = run_script(shell.view(), settle("twice\\u0000more", "{}"));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->starts_with(R"({"rejected":"Command twice)")) << *outcome;
  EXPECT_EQ(commands.calls().back(), std::string("twice\0more {}", 13));
}

TEST(Bridge, RefusesEveryShellOperationButEventListening) {
  TestCommands commands;
  commands.on("get_status", [](lib::Call call) { call.respond(std::string("{\"ok\":true}")); });
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);

  for (std::string name : {"shell:window.set_size", "shell:event.emit", "shell:app.version",
                           "shell:", "shell:event.listen "}) {
    auto outcome = run_script(shell.view(), settle(name, "{ width: 10, height: 10 }"));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome,
              R"({"rejected":"shell operation )" + name + R"( is not allowed","type":"string"})");
  }
  // The same page's own commands still work, and the shell's names never reach the backend.
  EXPECT_EQ(run_script(shell.view(), settle("get_status", "{}")),
            Result<std::string>(R"({"resolved":{"ok":true}})"));
  for (const auto& call : commands.calls()) EXPECT_FALSE(call.starts_with("shell:")) << call;
}

// What a document gets of the launcher: the global object and the answer to a message posted
// straight to the channel, as a page that knows the launcher's protocol would try.
const std::string probe_from_document = R"(
  const reach = async (target) => {
    const result = { bridge: typeof target.__VORNHOLD__ };
    try {
      await target.webkit.messageHandlers.vornhold.postMessage(
          { token: '0123456789abcdef0123456789abcdef', name: 'get_status', args: {} });
      result.post = 'answered';
    } catch (error) {
      // The frame's errors come from its own realm, so no instanceof here.
      result.post = typeof error?.message === 'string' ? error.message : String(error);
    }
    return result;
  };
)";
const std::string refused = "message refused: only the launcher's own page may call the launcher";

TEST(Bridge, OtherDocumentsGetNoInterfaceAndTheirMessagesAreRefused) {
  TestCommands commands;
  commands.on("get_status", [](lib::Call call) { call.respond(std::string("{}")); });
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);

  // A frame inside the launcher's own page: same origin, but not the top frame.
  auto framed = run_script(shell.view(), probe_from_document + R"(
    const frame = document.createElement('iframe');
    frame.srcdoc = '<p>inner</p>';
    await new Promise((done) => { frame.onload = done; document.body.appendChild(frame); });
    return reach(frame.contentWindow);)");
  ASSERT_TRUE(framed) << framed.error();
  EXPECT_EQ(*framed, R"({"bridge":"undefined","post":")" + refused + R"("})");

  size_t calls_before = commands.calls().size();
  HttpServer server;
  server.get("/page.html", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!doctype html><title>elsewhere</title><p>hello</p>", "text/html");
  });
  for (std::string uri :
       {std::string("data:text/html,<p>elsewhere</p>"), server.url("/page.html")}) {
    ASSERT_TRUE(load_and_wait(shell.view(), uri)) << uri;
    auto outcome = run_script(shell.view(), probe_from_document + "return reach(window);");
    ASSERT_TRUE(outcome) << uri << ": " << outcome.error();
    EXPECT_EQ(*outcome, R"({"bridge":"undefined","post":")" + refused + R"("})") << uri;
  }
  EXPECT_EQ(commands.calls().size(), calls_before);
}

TEST(Bridge, AnswersAfterTheWindowClosedAreDropped) {
  TestCommands commands;
  std::vector<lib::Responder> waiting;
  commands.on("slow", [&](lib::Call call) { waiting.push_back(call.respond); });
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  ASSERT_TRUE(run_script(shell.view(), "window.__VORNHOLD__.core.invoke('slow', {}); return 0;"));
  ASSERT_TRUE(spin_until([&] { return !waiting.empty(); }));

  shell.builder.main_window()->close();
  ASSERT_FALSE(shell.builder.main_window()->is_open());
  std::thread([&] {
    waiting.front()(std::string("{\"late\":true}"));
    shell.builder.handle()->emit("download-progress", "{\"percent\":1}");
  }).join();
  spin_for(200ms);  // the dropped answer and event run their course on the main loop
}

}  // namespace
}  // namespace vornhold::testing
