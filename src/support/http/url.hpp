// URLs as the client uses them: parsed, normalised text, and the origin they belong to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornhold::support::http {

struct Url {
  std::string text;    // the normalised URL, as requests use it and messages show it
  std::string scheme;  // lower case
  std::string origin;  // scheme, lower-case host and port (the default one when none is written)
};

// A URL handed in by a caller. It must parse, have a host, and use http or https; the failure is
// the client's "builder error" text (with the URL once it parsed).
Result<Url> parse_request_url(std::string_view text);

// Where a Location header points, resolved against the URL that answered; none when it does not
// resolve to an http or https URL with a host.
std::optional<Url> resolve_redirect(const Url& base, std::string_view location);

}  // namespace vornhold::support::http
