#include "mint/mint_ticket.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "build_settings.hpp"
#include "support/http/client.hpp"
#include "support/http/error_text.hpp"
#include "support/http/url.hpp"
#include "support/text.hpp"

namespace vornhold::mint {

namespace {

namespace http = support::http;

std::string too_large(std::uint64_t length) {
  return "ticket response too large (" + std::to_string(length) + " bytes)";
}

// A reply that echoes the key would otherwise bring it into a parse message, which the page
// shows. The reader shows strings quoted, so the key's escaped form is looked for as well. One pass
// from left to right over the message as it came: each whole occurrence is replaced once, and the
// placeholder is never searched again.
std::string without_key(std::string_view message, std::string_view game_key) {
  if (game_key.size() < shortest_secret_key) return std::string(message);
  constexpr std::string_view hidden = "<game key>";
  const std::string quoted = text::quoted(game_key);
  const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(message.size());
  for (std::size_t at = 0; at < message.size();) {
    const std::string_view rest = message.substr(at);
    // The escaped form is never the shorter one: it goes first, so it is hidden whole.
    if (rest.starts_with(escaped)) {
      out += hidden;
      at += escaped.size();
    } else if (rest.starts_with(game_key)) {
      out += hidden;
      at += game_key.size();
    } else {
      out += message[at++];
    }
  }
  return out;
}

// The key is a credential: it goes out over TLS only, never in clear text.
Result<void> check_https(const std::string& url) {
  auto parsed = http::parse_request_url(url);
  if (!parsed) return fail(parsed.error());
  if (parsed->scheme != "https") return fail(http::error_text::builder_for(parsed->text));
  return {};
}

}  // namespace

std::string mint_request_json(const MintRequest& request) {
  return json::write(json::Object{{"display_name", request.display_name}});
}

std::string resolve_mint_base_url() {
  const char* value = std::getenv("VORNHOLD_MINT_URL");
  if (value != nullptr && text::is_valid_utf8(value)) {
    std::string_view base = text::trim(value);
    while (base.ends_with('/')) base.remove_suffix(1);
    if (!base.empty()) return std::string(base);
  }
  return std::string(build::mint_origin);
}

MintSettings MintSettings::built_in() { return MintSettings{http::ClientOptions::ticket()}; }

Result<MintedTicket> mint_ticket(std::string_view game_key, std::string_view display_name) {
  return mint_ticket(game_key, display_name, MintSettings::built_in());
}

Result<MintedTicket> mint_ticket(std::string_view game_key, std::string_view display_name,
                                 const MintSettings& settings) {
  const std::string url = resolve_mint_base_url() + "/mint/ticket";
  auto client = http::Client::build(settings.client);
  if (!client) return fail("http client: " + client.error());
  if (auto secure = check_https(url); !secure)
    return fail("ticket request failed: " + secure.error());

  std::vector<http::Header> headers{{"x-api-key", std::string(game_key)}};
  auto response =
      client->post_json(url, mint_request_json({std::string(display_name)}), std::move(headers));
  if (!response) return fail("ticket request failed: " + response.error());
  const int status = response->status();
  if (auto declared = response->content_length(); declared && *declared > ticket_response_cap)
    return fail(too_large(*declared));
  // Reading stops once the body is past the cap, so a reply without end cannot fill memory; the
  // length named is then what had arrived by that point.
  auto body = response->read_all(ticket_response_cap);
  if (!body) return fail("ticket response read failed: " + body.error());
  if (body->size() > ticket_response_cap) return fail(too_large(body->size()));

  const std::string text = text::lossy_utf8(*body);
  if (status != 200) return fail(ticket_error_message(status, text));
  auto ticket = parse_minted_ticket(text, game_key);
  if (!ticket) return fail(without_key(ticket.error(), game_key));
  return ticket;
}

}  // namespace vornhold::mint
