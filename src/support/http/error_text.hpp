// The client's fixed error texts. They never carry the underlying cause: players see them inside
// the launcher's own messages, and a library's wording is neither stable nor meant for them.
#pragma once

#include <string>
#include <string_view>

namespace vornhold::support::http::error_text {

// The client cannot be built, or the URL does not parse or has no host.
inline constexpr std::string_view builder = "builder error";
// Any failure while a response body is read, the total time-out included.
inline constexpr std::string_view body = "error decoding response body";

// A parsed URL the client will not use (a scheme other than http or https).
std::string builder_for(std::string_view url);
// Name resolution, connection, TLS, sending, or a time-out before the response head.
std::string sending(std::string_view url);
// Too many redirects, or a redirect the client refuses to follow.
std::string redirect(std::string_view url);

}  // namespace vornhold::support::http::error_text
