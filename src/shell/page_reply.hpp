// Answers to the page's calls. A call is answered on the main thread, at most once, and not at all
// once its window is gone.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/shell.hpp"
#include "support/result.hpp"

namespace vornhold::shell {

// Resolves the call with the JSON text (the page parses it) or rejects it with the message.
// Main thread only.
void answer_now(WebKitScriptMessageReply* reply, JSCContext* context,
                const Result<std::string>& answer);

// A responder that may be called from any thread; the answer reaches the page only while
// `page_alive` has not expired, and a second answer is ignored. `before_answer` runs on the main
// thread right before the answer is handed over.
lib::Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context,
                              std::weak_ptr<const void> page_alive,
                              std::function<void()> before_answer);

// The text as valid UTF-8, each ill-formed sequence replaced by U+FFFD: GLib and JavaScriptCore
// take only UTF-8.
std::string valid_utf8(const std::string& text);

}  // namespace vornhold::shell
