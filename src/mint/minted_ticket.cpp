#include "mint/minted_ticket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>

#include "support/text.hpp"

namespace vornhold::mint {

namespace {

bool is_small_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters, digits, hyphens and dots, not led by a hyphen. This also covers every IPv4 literal.
bool is_host_name(std::string_view host) {
  if (host.size() > longest_host_name || host.starts_with('-')) return false;
  return std::ranges::all_of(host,
                             [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; });
}

// An IPv6 address as text, without brackets.
bool is_ipv6_literal(std::string_view host) {
  // Only the characters of the form itself, so no NUL can cut the text short for the parser.
  if (host.size() >= INET6_ADDRSTRLEN) return false;
  if (!std::ranges::all_of(host, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == ':' || c == '.';
      }))
    return false;
  in6_addr address{};
  return ::inet_pton(AF_INET6, std::string(host).c_str(), &address) == 1;
}

// The host goes onto the game's command line, which every local user can read, as one argument:
// it must be a plain host name or address, and never carry the key the request was made with.
bool is_usable_host(std::string_view host, std::string_view game_key) {
  if (!is_host_name(host) && !is_ipv6_literal(host)) return false;
  // A saved key may carry blanks around it, which no host name can hold.
  const std::string_view key = text::trim(game_key);
  return key.size() < shortest_secret_key || host.find(key) == std::string_view::npos;
}

// The `error` text of a JSON object reply, when the body is one.
std::optional<std::string> error_code(std::string_view body) {
  auto value = json::parse_value(body);
  if (!value) return std::nullopt;
  const json::Value* error = value->find("error");
  if (error == nullptr || error->string() == nullptr) return std::nullopt;
  return *error->string();
}

}  // namespace

const json::Record<MintedTicket>& json_record(std::type_identity<MintedTicket>) {
  static const json::Record<MintedTicket> record{
      "MintedTicket",
      {
          json::member("ticket_hex", &MintedTicket::ticket_hex),
          json::member("host", &MintedTicket::host),
          json::member("port", &MintedTicket::port),
          json::member("expires_at", &MintedTicket::expires_at),
      }};
  return record;
}

Result<MintedTicket> parse_minted_ticket(std::string_view body, std::string_view game_key) {
  auto ticket = json::parse<MintedTicket>(body);
  if (!ticket) return fail("ticket response parse failed: " + ticket.error());
  if (ticket->ticket_hex.size() != ticket_hex_length)
    return fail("ticket_hex must be 362 hex chars, got " +
                std::to_string(ticket->ticket_hex.size()));
  if (!std::ranges::all_of(ticket->ticket_hex, is_small_hex_digit))
    return fail("ticket_hex must be lowercase hex");
  if (ticket->host.empty()) return fail("ticket response missing host");
  if (!is_usable_host(ticket->host, game_key)) return fail("ticket response has an invalid host");
  if (ticket->port == 0) return fail("ticket response missing port");
  return ticket;
}

std::string ticket_error_message(int status, std::string_view body) {
  switch (status) {
    case 401:
      return "game key rejected — check the key and try again";
    case 400:
      if (error_code(body) == "invalid_display_name")
        return "server rejected the display name (3-20 letters/numbers, single spaces)";
      break;
    case 429:
      return "too many ticket requests — wait a few seconds and press PLAY again";
    case 503:
      return "ticket service unavailable — try again shortly";
  }
  return "ticket request failed (HTTP " + std::to_string(status) + ")";
}

}  // namespace vornhold::mint
