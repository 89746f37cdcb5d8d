// The join-ticket request: one HTTPS POST to the ticket service per launch with an identity, the
// game key in the "x-api-key" header and the display name in a JSON body. No retry, no cache.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mint/minted_ticket.hpp"
#include "support/http/client_options.hpp"
#include "support/result.hpp"

namespace vornhold::mint {

// The request body.
struct MintRequest {
  std::string display_name;
};

// Compact JSON: {"display_name":"Ace"}.
std::string mint_request_json(const MintRequest& request);

// Largest reply body taken, declared or read.
inline constexpr std::size_t ticket_response_cap = 16'384;

// VORNHOLD_MINT_URL (read on every call) trimmed and without trailing "/", or the build's origin
// when it is unset, not UTF-8 or comes out empty.
std::string resolve_mint_base_url();

// How the request's client behaves. The launcher always uses the built-in settings; a test passes
// the roots of its own certificate authority or a shorter time-out.
struct MintSettings {
  support::http::ClientOptions client;

  // The ticket client options: the launcher's user agent, 20 s for the whole request.
  static MintSettings built_in();
};

// Asks the ticket service for a ticket for this identity. The key goes in the header alone: no
// message this returns holds it.
Result<MintedTicket> mint_ticket(std::string_view game_key, std::string_view display_name);
Result<MintedTicket> mint_ticket(std::string_view game_key, std::string_view display_name,
                                 const MintSettings& settings);

}  // namespace vornhold::mint
