// HTTP status codes as the launcher's messages name them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornhold::support::http {

// The code's standard reason phrase ("Not Found"), or none for a code without one.
std::optional<std::string_view> reason_phrase(int status);

// The code and its reason phrase: "404 Not Found", "599 <unknown status code>".
std::string status_text(int status);

// For a status from 400 to 599, the client's error text for it, e.g.
// "HTTP status client error (404 Not Found) for url (https://host/x)"; none for any other status.
// Whether a status is an error is the caller's decision: it asks explicitly.
std::optional<std::string> status_error(int status, std::string_view url);

}  // namespace vornhold::support::http
