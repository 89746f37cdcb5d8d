/*
 * Serves the embedded pages to WebKit under the launcher's scheme. register_page_scheme installs
 * serve as the handler. serve answers each request's path with PageFiles::serve and streams the
 * body from memory with its status, type and headers set. page_url builds addresses of that scheme
 * and is_page_uri recognises them.
 */
#include "shell/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

namespace vornhold::shell {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& pages = *static_cast<const PageFiles*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as the empty key.
  PageResponse page = pages.serve(path ? path : "");

  // The body moves to the heap and is freed by the GBytes free function, so it lives as long as
  // the stream that reads it.
  auto* body = new std::string(std::move(page.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status),
                                        std::string(page.reason).c_str());
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  // Without headers of its own a scheme response shows the page none, not even its content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", page.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These references are dropped only after the request has been finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string page_url(std::string_view page) {
  return std::string(page_scheme) + "://localhost/" + std::string(page);
}

bool is_page_uri(const char* uri) {
  if (uri == nullptr) return false;
  char* scheme = g_uri_parse_scheme(uri);
  // A URI without a parsable scheme yields null and is not ours.
  bool ours = scheme != nullptr && page_scheme == scheme;
  g_free(scheme);
  return ours;
}

void register_page_scheme(WebKitWebContext* context, const PageFiles& pages) {
  std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<PageFiles*>(&pages), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vornhold::shell
