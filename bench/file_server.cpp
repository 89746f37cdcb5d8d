/*
 * Serves the regular files of one directory over HTTP/1.1 on the loopback address, one request per
 * connection. serve_files opens a listener on a port the kernel chooses, writes that port to a
 * file, then polls until its deadline and gives each accepted socket to a detached thread. That
 * thread runs answer, which reads the request head with read_request, opens only a
 * single-component name under root, and sends the headers with send_all and the body with
 * sendfile. Every response says Connection: close, and the thread shuts down its write side and
 * closes the socket afterwards.
 */
#include "file_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace vornhold::bench {

namespace {

// send may accept fewer bytes than offered, so this loops on the rest. MSG_NOSIGNAL makes a closed
// peer return an error instead of raising SIGPIPE. An error or a zero-byte send gives false.
bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

struct Request {
  std::string name;  // the file name the path asks for
  // Starting byte offset from a Range header; it stays zero when there is none.
  std::uint64_t from = 0;
};

bool read_request(int socket, Request& request) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > 65536) return false;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const auto path_start = head.find(" /");
  const auto path_end = head.find(' ', path_start + 1);
  if (!head.starts_with("GET ") || path_start == std::string::npos) return false;
  request.name = head.substr(path_start + 2, path_end - path_start - 2);
  // Only the start of a range is used: stoull reads "100-" as 100, so any end bound is ignored.
  // The match is case-sensitive and needs the header to follow a CRLF.
  const auto range = head.find("\r\nRange: bytes=");
  if (range != std::string::npos)
    request.from = std::stoull(head.substr(range + std::string_view("\r\nRange: bytes=").size()));
  return true;
}

void answer(int socket, const std::filesystem::path& root) {
  Request request;
  if (!read_request(socket, request)) return;
  // Names holding a slash, and "..", are never opened, so only entries directly inside root are
  // reached. "." opens root itself, which the regular-file check below turns into a 404.
  const bool plain_name =
      !request.name.empty() && request.name.find('/') == std::string::npos && request.name != "..";
  const int file = plain_name ? ::open((root / request.name).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  // A missing or unopenable path, or anything other than a regular file, gets an empty 404.
  if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    send_all(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (file >= 0) ::close(file);
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A range past the end is clamped: from = 500 on a 300-byte file gives offset 300, so the reply
  // is a 206 with Content-Length 0.
  off_t offset = static_cast<off_t>(std::min(request.from, size));
  std::string head = offset > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
  head += "Content-Length: " + std::to_string(size - static_cast<std::uint64_t>(offset)) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (send_all(socket, head)) {
    // sendfile advances offset itself and may send less than asked, so this repeats until the end
    // or a failed or zero-byte call.
    while (static_cast<std::uint64_t>(offset) < size)
      if (::sendfile(socket, file, &offset, size - static_cast<std::uint64_t>(offset)) <= 0) break;
  }
  ::close(file);
}

// The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads back
// into port. Returns -1 if any step fails.
int listen_loopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return listener;
}

}  // namespace

int serve_files(const std::filesystem::path& root, const std::filesystem::path& port_file,
                std::chrono::seconds lifetime) {
  int port = 0;
  const int listener = listen_loopback(port);
  if (listener < 0) {
    std::perror("serve: listen");
    return 1;
  }
  // The port is written only once the socket listens, so a reader of the file can connect at once.
  std::ofstream(port_file) << port << "\n";
  const auto deadline = std::chrono::steady_clock::now() + lifetime;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd watched{listener, POLLIN, 0};
    // The one-second timeout rechecks the deadline even with no clients. Poll errors just retry.
    if (::poll(&watched, 1, 1000) <= 0) continue;
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::thread([socket, root] {
      answer(socket, root);
      ::shutdown(socket, SHUT_WR);
      ::close(socket);
    }).detach();
  }
  ::close(listener);
  return 0;
}

}  // namespace vornhold::bench
