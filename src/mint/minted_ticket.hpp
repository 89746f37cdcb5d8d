// The ticket service's answer: the ticket itself when the service says 200, or the message for any
// other status. Both read the body as text, invalid UTF-8 already replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::mint {

// A join ticket; the game gets the first three on its command line.
struct MintedTicket {
  std::string ticket_hex;
  std::string host;
  std::uint16_t port = 0;
  std::string expires_at;  // required in the reply, never used
  bool operator==(const MintedTicket&) const = default;
};

const json::Record<MintedTicket>& json_record(std::type_identity<MintedTicket>);

inline constexpr std::size_t ticket_hex_length = 362;

// The longest host name taken from a reply.
inline constexpr std::size_t longest_host_name = 253;
// Keys shorter than this (only an earlier launcher's file can hold one) are too short to be told
// apart from ordinary text: they are neither looked for in a host nor hidden in a message.
inline constexpr std::size_t shortest_secret_key = 8;

// A 200 reply: the record, then the ticket's length and digits, the host (present, then a host
// name of letters, digits, hyphens and dots not led by a hyphen, at most 253 bytes, or an IPv6
// address without brackets, and never holding `game_key`: "ticket response has an invalid host"),
// the port; first failure wins.
Result<MintedTicket> parse_minted_ticket(std::string_view body, std::string_view game_key = {});

// The message for a reply of any status but 200.
std::string ticket_error_message(int status, std::string_view body);

}  // namespace vornhold::mint
