// A small loopback HTTP/1.1 file server for the benchmarks. It hands file bytes to the socket with
// sendfile, so that the server costs little next to the client being measured, and every client
// in a comparison is served by the same code.
#pragma once

#include <chrono>
#include <filesystem>

namespace vornhold::bench {

// Serves the regular files directly inside `root` on 127.0.0.1 (GET, "Range: bytes=N-"), writing
// the port it listens on to `port_file`. Returns once `lifetime` has passed, so that a server
// whose script died stops by itself.
int serve_files(const std::filesystem::path& root, const std::filesystem::path& port_file,
                std::chrono::seconds lifetime);

}  // namespace vornhold::bench
