#include "mint/minted_ticket.hpp"

#include <algorithm>
#include <optional>

namespace vornhold::mint {

namespace {

bool is_small_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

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

Result<MintedTicket> parse_minted_ticket(std::string_view body) {
  auto ticket = json::parse<MintedTicket>(body);
  if (!ticket) return fail("ticket response parse failed: " + ticket.error());
  if (ticket->ticket_hex.size() != ticket_hex_length)
    return fail("ticket_hex must be 362 hex chars, got " +
                std::to_string(ticket->ticket_hex.size()));
  if (!std::ranges::all_of(ticket->ticket_hex, is_small_hex_digit))
    return fail("ticket_hex must be lowercase hex");
  if (ticket->host.empty()) return fail("ticket response missing host");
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
