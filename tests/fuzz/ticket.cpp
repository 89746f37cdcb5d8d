// The ticket service's reply body: the ticket of a 200 reply, and the message for any other
// status (the one for 400 reads the body's JSON).
#include "fuzz_support.hpp"
#include "mint/minted_ticket.hpp"

using namespace vornhold;

namespace {

// The launcher's own call on a 200 reply.
Result<mint::MintedTicket> read_ticket(std::string_view body) {
  return mint::parse_minted_ticket(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  auto ticket = read_ticket(body);
  if (ticket) {
    FUZZ_CHECK(ticket->ticket_hex.size() == mint::ticket_hex_length);
    FUZZ_CHECK(!ticket->host.empty() && ticket->port != 0);
  }
  for (int status : {400, 401, 500}) FUZZ_CHECK(!mint::ticket_error_message(status, body).empty());
  return 0;
}
