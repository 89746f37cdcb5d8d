// The ticket service's reply body: the ticket of a 200 reply, and the message for any other
// status (the one for 400 reads the body's JSON).
#include "fuzz_support.hpp"
#include "mint/minted_ticket.hpp"

using namespace vornhold;

namespace {

// The launcher's own call on a 200 reply, with the game key the request carried.
Result<mint::MintedTicket> read_ticket(std::string_view body, std::string_view game_key) {
  return mint::parse_minted_ticket(body, game_key);
}

// What the game's command line may be given as its host.
bool plain_host(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

// The input is the reply body, or a game key, a NUL and the reply body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split(fuzz::as_text(data, size), 2);
  const std::string_view game_key = parts.size() == 2 ? parts[0] : std::string_view();
  const std::string_view body = parts.back();
  auto ticket = read_ticket(body, game_key);
  if (ticket) {
    FUZZ_CHECK(ticket->ticket_hex.size() == mint::ticket_hex_length);
    FUZZ_CHECK(ticket->port != 0);
    FUZZ_CHECK(plain_host(ticket->host));
  }
  for (int status : {400, 401, 500}) FUZZ_CHECK(!mint::ticket_error_message(status, body).empty());
  return 0;
}
