/*
 * Carries the reply to a page call across threads. make_responder takes references to the WebKit
 * reply and context. Every answer and the final release are posted to the main thread, where
 * answer_now turns the text into a resolved value or a rejection.
 */
#include "shell/page_reply.hpp"

#include <atomic>

#include "shell/main_thread.hpp"

namespace vornhold::shell {

namespace {

// Holds its WebKit references until it is released on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::weak_ptr<const void> page_alive;
  std::function<void()> before_answer;
  // Set by the first answer. The exchange makes any later answer, from any thread, do nothing.
  std::atomic<bool> answered{false};

  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

}  // namespace

std::string valid_utf8(const std::string& text) {
  // Valid text is returned as it is, without building a repaired copy.
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

void answer_now(WebKitScriptMessageReply* reply, JSCContext* context,
                const Result<std::string>& answer) {
  if (answer) {
    JSCValue* value = jsc_value_new_string(context, valid_utf8(*answer).c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, valid_utf8(answer.error()).c_str());
  }
}

lib::Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context,
                              std::weak_ptr<const void> page_alive,
                              std::function<void()> before_answer) {
  // Referenced because the reply outlives the message handler that received it.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  // The last owner may be a worker thread; the WebKit objects are still let go on the main thread.
  std::shared_ptr<PendingReply> pending(
      new PendingReply{reply, context, std::move(page_alive), std::move(before_answer)},
      [](PendingReply* p) { post_to_main([p] { delete p; }); });
  return [pending](Result<std::string> answer) {
    if (pending->answered.exchange(true)) return;
    post_to_main([pending, answer = std::move(answer)] {
      // An answer for a closed window is dropped without reply, and the destructor still releases
      // the references.
      if (pending->page_alive.expired()) return;
      if (pending->before_answer) pending->before_answer();
      answer_now(pending->reply, pending->context, answer);
    });
  };
}

}  // namespace vornhold::shell
