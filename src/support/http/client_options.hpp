// How one HTTP client behaves: who it says it is, how long it waits, which roots it trusts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vornhold::support::http {

// Every request of the launcher names the running launcher version.
inline constexpr std::string_view launcher_user_agent = "vornhold-launcher/0.1.9";

struct ClientOptions {
  std::string user_agent{launcher_user_agent};
  // Limits only the connection set-up (name resolution, TCP, TLS handshake).
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Runs from the start of a request, redirects included, until its body has been read.
  std::optional<std::chrono::milliseconds> total_timeout;
  // PEM roots to trust instead of the built-in set. Only tests set this, to trust a test CA; each
  // text is parsed once per process, like the built-in set.
  std::optional<std::string> root_certificates;

  // The manifest and its signature: 60 s per request, no connect limit of its own.
  static ClientOptions manifest();
  // Payload downloads: 30 s to connect, 600 s per request.
  static ClientOptions download();
  // The ticket request: 20 s for everything.
  static ClientOptions ticket();
};

}  // namespace vornhold::support::http
