/*
 * Presets that differ only in time-outs; each starts from the defaults, so it keeps the launcher's
 * user agent and the built-in roots.
 */
#include "support/http/client_options.hpp"

namespace vornhold::support::http {

using std::chrono::seconds;

ClientOptions ClientOptions::manifest() {
  ClientOptions options;
  options.total_timeout = seconds(60);
  return options;
}

ClientOptions ClientOptions::download() {
  ClientOptions options;
  options.connect_timeout = seconds(30);
  options.total_timeout = seconds(600);
  return options;
}

ClientOptions ClientOptions::ticket() {
  ClientOptions options;
  options.total_timeout = seconds(20);
  return options;
}

}  // namespace vornhold::support::http
