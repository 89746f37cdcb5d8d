// The cost of a new client's HTTPS request: a loopback TLS server, and a client side that builds a
// fresh launcher client for each of its requests, as every download, manifest fetch and ticket
// request does.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace vornhold::bench {

// Answers every GET on 127.0.0.1 with a two-byte body over TLS with this certificate and key
// (PEM files), writing its port to `port_file`; stops after `lifetime`.
int serve_tls(const std::filesystem::path& certificate, const std::filesystem::path& key,
              const std::filesystem::path& port_file, std::chrono::seconds lifetime);

// `count` times: a new client trusting the PEM roots of `roots_file`, one GET of `url`, its body
// read. "builtin+FILE" trusts the built-in roots and those of FILE together.
int run_tls_gets(const std::string& url, const std::string& roots_file, int count);

}  // namespace vornhold::bench
