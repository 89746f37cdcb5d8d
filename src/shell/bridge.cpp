/*
 * Connects one web view's page to the backend. install registers a message channel with replies
 * and, when the page has a script interface, injects bridge.js seeded with a random token. A
 * message is handled only when it comes from the installed view, while it shows a page URI,
 * carrying that token; names beginning "shell:" run event operations on the shared EventHub after
 * a permission check, and all others go to the command handler with a responder for the reply.
 * deliver pushes events into the page, and close, also run by the destructor, detaches the
 * handlers.
 */
#include "shell/bridge.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "shell/embedded.hpp"
#include "shell/page_reply.hpp"
#include "shell/page_scheme.hpp"
#include "shell/permissions.hpp"

namespace vornhold::shell {

namespace {

constexpr std::string_view channel_name = "vornhold";
// Names the page gives to the shell's own operations, apart from the backend's commands.
constexpr std::string_view shell_prefix = "shell:";

// None when the object is not an object, lacks the member or holds a non-string there; numbers are
// not turned into text.
std::optional<std::string> text_member(JSCValue* object, const char* name) {
  if (object == nullptr || !jsc_value_is_object(object)) return std::nullopt;
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (value != nullptr && jsc_value_is_string(value)) {
    // With its length: a C string would end a name at an embedded NUL and match a shorter one.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text = std::string(data != nullptr ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (value != nullptr) g_object_unref(value);
  return text;
}

// A text member of the object that the JSON text holds.
std::optional<std::string> text_member_of_json(JSCContext* context, const std::string& json,
                                               const char* name) {
  // The args arrive as JSON text, so they are parsed here only to read one member.
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  // Text that is not JSON leaves an exception behind; the reply still needs the context.
  jsc_context_clear_exception(context);
  auto text = text_member(value, name);
  if (value != nullptr) g_object_unref(value);
  return text;
}

std::string_view bridge_script() {
  for (const auto& blob : embedded::shell_resources())
    if (blob.name == "bridge.js")
      return {reinterpret_cast<const char*>(blob.bytes.data()), blob.bytes.size()};
  return {};
}

// The event operations and the permission set of the table that allows each.
struct ShellOperation {
  std::string_view name;
  std::string_view permission_set;
  // A pointer to member lets both operations share one loop; it is applied on the shared hub.
  void (EventHub::*apply)(const std::string& event);
};
constexpr ShellOperation shell_operations[] = {
    {"shell:event.listen", "core:event:default", &EventHub::listen},
    {"shell:event.unlisten", "core:event:default", &EventHub::unlisten},
};

// The script's result and any error are dropped; the callback in data runs once either way and is
// deleted here, so it must come from new.
void delivered(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  auto* taken = static_cast<std::function<void()>*>(data);
  (*taken)();
  delete taken;
}

}  // namespace

// Sixteen bytes from getrandom, retried on EINTR and on short reads, become 32 lowercase hex
// characters.
Result<std::string> new_bridge_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("bridge token: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa3 gives "a" then "3".
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

Bridge::Bridge(const AppConfig& config, const lib::CommandHandler& commands,
               std::shared_ptr<EventHub> events, std::string token)
    : config_(config), commands_(commands), events_(std::move(events)), token_(std::move(token)) {}

Bridge::~Bridge() { close(); }

void Bridge::install(WebKitWebView* view, std::string_view window_label) {
  view_ = view;
  window_label_ = window_label;
  manager_ = webkit_web_view_get_user_content_manager(view);
  std::string channel(channel_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager_, channel.c_str(),
                                                                         nullptr);
  g_signal_connect(manager_, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(on_message), this);
  // Without a script interface the channel is still registered, but no script is added and the
  // page is never given the token.
  if (!config_.page.script_interface) return;
  // The hex token needs no escaping inside the quoted argument.
  std::string source = std::string(bridge_script()) + "(\"" + token_ + "\");\n";
  // Injected only into the top frame of page-scheme URIs and at document start, so the bridge
  // exists before the page's own scripts run.
  std::string allowed = std::string(page_scheme) + "://*/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager_, script);
  // The manager keeps its own reference once the script is added.
  webkit_user_script_unref(script);
}

void Bridge::close() {
  // Disconnecting by data drops every handler connected with this bridge, so no message reaches it
  // after close; alive_, given to each responder made in command, is reset too.
  if (manager_ != nullptr) g_signal_handlers_disconnect_by_data(manager_, this);
  manager_ = nullptr;
  view_ = nullptr;
  alive_.reset();
}

gboolean Bridge::on_message(WebKitUserContentManager* manager, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Bridge*>(self)->handle(manager, message, reply);
  // TRUE tells WebKit the reply will be answered, here or later through a responder.
  return TRUE;
}

bool Bridge::from_own_page(WebKitUserContentManager* manager, JSCValue* message) const {
  // A message from another view's manager, or sent while the view shows a document from elsewhere,
  // is refused before its token is read.
  if (view_ == nullptr || manager != webkit_web_view_get_user_content_manager(view_)) return false;
  if (!is_page_uri(webkit_web_view_get_uri(view_))) return false;
  // A missing or non-text token gives none, which never equals the token.
  return text_member(message, "token") == token_;
}

void Bridge::handle(WebKitUserContentManager* manager, JSCValue* message,
                    WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  if (!from_own_page(manager, message)) {
    answer_now(reply, context,
               fail("message refused: only the launcher's own page may call the launcher"));
    return;
  }
  auto name = text_member(message, "name");
  auto args = text_member(message, "args");
  if (!name || !args) {
    answer_now(reply, context, fail("malformed bridge message"));
    return;
  }
  // Shell operations answer at once; commands may answer later through their responder.
  if (name->starts_with(shell_prefix))
    answer_now(reply, context, shell_operation(*name, *args, context));
  else
    command(*name, *args, reply, context);
}

Result<std::string> Bridge::shell_operation(const std::string& name, const std::string& args,
                                            JSCContext* context) {
  for (const auto& op : shell_operations) {
    if (op.name != name) continue;
    // A refused permission breaks out to the same message as an unknown name.
    if (!is_granted(config_, window_label_, local_content, op.permission_set)) break;
    auto event = text_member_of_json(context, args, "event");
    // Also reached when args is not JSON at all.
    if (!event) return fail("event name must be a text");
    ((*events_).*op.apply)(*event);
    // The reply is JSON text, here the literal null.
    return std::string("null");
  }
  return fail("shell operation " + name + " is not allowed");
}

void Bridge::command(const std::string& name, const std::string& args,
                     WebKitScriptMessageReply* reply, JSCContext* context) {
  // Events that the command's task sent before its reply reach the page before the reply.
  lib::Responder respond =
      make_responder(reply, context, alive_, [events = events_] { events->deliver_pending(); });
  // Stays false when there is no handler or no handler takes the name.
  bool taken = false;
  try {
    if (commands_) taken = commands_(lib::Call{name, args, respond});
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit's signal emission; the call fails instead.
    respond(fail("command " + name + " failed to start: " + e.what()));
    // Returns so the call is not answered a second time as not found.
    return;
  }
  if (!taken) respond(fail("Command " + name + " not found"));
}

void Bridge::deliver(const std::string& event, const std::string& payload,
                     std::function<void()> taken) {
  // Never into a document from elsewhere, should the view have been navigated away.
  if (view_ == nullptr || !is_page_uri(webkit_web_view_get_uri(view_))) {
    // The callback runs even when nothing is delivered, so whoever waits for delivery is not left
    // waiting.
    taken();
    return;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // valid_utf8 first, since a GVariant string must be valid UTF-8.
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(valid_utf8(event).c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload",
                        g_variant_new_string(valid_utf8(payload).c_str()));
  // Sinking the floating reference makes this function the owner of args, which it releases after
  // the call.
  GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
  // The values travel as arguments, never as script text.
  webkit_web_view_call_async_javascript_function(
      view_,
      "const deliver = window.__VORNHOLD_DELIVER__;\n"
      "if (typeof deliver === 'function') deliver(event, payload);",
      -1, args, nullptr, nullptr, nullptr, delivered, new std::function<void()>(std::move(taken)));
  g_variant_unref(args);
}

}  // namespace vornhold::shell
