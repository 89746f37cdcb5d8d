// The launcher's own URL scheme, under which the carried page files are served.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/page_files.hpp"

namespace vornhold::shell {

inline constexpr std::string_view page_scheme = "vornhold";

// "vornhold://localhost/<page>".
std::string page_url(std::string_view page);

// Whether the URI is served by the launcher's scheme (null and malformed URIs are not).
bool is_page_uri(const char* uri);

// Serves `pages` (which must outlive the context) under the scheme, as a secure origin with CORS
// enabled so that the page's own fetch() of its files works as over HTTPS.
void register_page_scheme(WebKitWebContext* context, const PageFiles& pages);

}  // namespace vornhold::shell
