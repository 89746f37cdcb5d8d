/*
 * Builds the error texts that carry a URL by appending it, in parentheses, to a fixed phrase.
 */
#include "support/http/error_text.hpp"

namespace vornhold::support::http::error_text {

namespace {

// For a URL u and the phrase "error sending request", the result is "error sending request for url
// (u)".
std::string for_url(std::string_view text, std::string_view url) {
  std::string out{text};
  out += " for url (";
  out += url;
  out += ')';
  return out;
}

}  // namespace

std::string builder_for(std::string_view url) { return for_url(builder, url); }

std::string sending(std::string_view url) { return for_url("error sending request", url); }

std::string redirect(std::string_view url) { return for_url("error following redirect", url); }

}  // namespace vornhold::support::http::error_text
