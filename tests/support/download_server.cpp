/*
 * A listening thread polls the loopback socket and starts one thread per accepted connection. Each
 * of those threads reads the request head, records it as a hit under the mutex, and asks the
 * script for a reply. It then writes the head, the body in pieces, the filler and any stall
 * exactly as scripted. The mutex guards the hits, the byte count and the stop flag. The destructor
 * sets the flag, wakes every pause, shuts the listener down and joins all threads before closing
 * the listener.
 */
#include "support/download_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vornhold::testing {

namespace {

// Caps how much of a request head is buffered while waiting for the blank line, so a client that
// never ends its head cannot grow the buffer without bound.
constexpr std::size_t max_head = 64 * 1024;
constexpr auto piece_pause = std::chrono::milliseconds(20);
// Bounds how long the accept loop waits before it checks stopping_ again.
constexpr int poll_ms = 50;

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The request line's target and the Range header of a request head.
DownloadHit parse_head(std::string_view head) {
  DownloadHit hit;
  // With no CRLF, line_end is npos: the whole head becomes the request line, and the header loop
  // below never runs.
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first = request_line.find(' ');
  const auto last = request_line.rfind(' ');
  // The target is the text between the first and last space, so "GET /payload HTTP/1.1" gives
  // "/payload". With a single space, last equals first and the target stays empty.
  if (first != std::string_view::npos && last > first)
    hit.target = std::string(request_line.substr(first + 1, last - first - 1));
  std::size_t at = line_end;
  // `at` points at the CRLF that ends the previous line, so each header starts at at + 2. The last
  // line runs to the end of the head, and a later Range header replaces an earlier one.
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const auto next = head.find("\r\n", at + 2);
    const std::string_view line = head.substr(at + 2, next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && lowered(line.substr(0, colon)) == "range") {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      hit.range = std::string(value);
    }
    at = next;
  }
  return hit;
}

std::string response_head(const ScriptedReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
  head += "Connection: close\r\n";
  if (reply.content_length)
    head += "Content-Length: " + std::to_string(*reply.content_length) + "\r\n";
  return head + "\r\n";
}

}  // namespace

ScriptedReply serve_payload(std::string_view payload, const DownloadHit& hit, bool honour_range) {
  std::uint64_t from = 0;
  // Only the start offset of "bytes=N-" is read, because stoull stops at the '-'. The offset is
  // clamped to the payload size: "bytes=4-" on 10 bytes gives 206 with 6 bytes, an offset at or
  // past the end gives 206 with an empty body, and offset 0 gives 200.
  if (honour_range && hit.range && hit.range->starts_with("bytes="))
    from = std::min<std::uint64_t>(std::stoull(hit.range->substr(6)), payload.size());
  ScriptedReply reply;
  reply.status = from > 0 ? 206 : 200;
  reply.body = std::string(payload.substr(from));
  reply.content_length = reply.body.size();
  return reply;
}

DownloadServer::DownloadServer(Script script) : script_(std::move(script)) {
  // The zeroed address leaves the port 0, so the kernel picks a free port; getsockname reads that
  // port back below.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("download server: cannot listen on loopback");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

DownloadServer::~DownloadServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);  // wakes the accepting thread at once
  thread_.join();
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
}

std::string DownloadServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<DownloadHit> DownloadServer::hits() const {
  std::lock_guard lock(mutex_);
  return hits_;
}

std::uint64_t DownloadServer::bytes_sent() const {
  std::lock_guard lock(mutex_);
  return bytes_sent_;
}

// Waits up to `limit`; false when the server is stopping.
bool DownloadServer::pause(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return !stop_signal_.wait_for(lock, limit, [this] { return stopping_; });
}

void DownloadServer::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd waiting{listener_, POLLIN, 0};
    // A poll time-out or error just loops back to check stopping_ again.
    if (::poll(&waiting, 1, poll_ms) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Only this thread appends to connections_. The destructor joins thread_ before it walks the
    // vector, and that order is what makes the walk race-free.
    if (connection >= 0) connections_.emplace_back([this, connection] { serve(connection); });
  }
}

void DownloadServer::serve(int connection) {
  answer(connection);
  ::close(connection);
}

bool DownloadServer::send_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void DownloadServer::answer(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < max_head) {
    pollfd readable{connection, POLLIN, 0};
    // A client that stays silent for 2 s or closes early gets no answer and is not recorded as a
    // hit.
    if (::poll(&readable, 1, 2000) <= 0) return;
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const DownloadHit hit = parse_head(head);
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    index = hits_.size();
    hits_.push_back(hit);
  }
  // index is the hit's position in hits_, so the first request gets 0. The script runs outside the
  // lock, so it may block or call hits() without deadlocking.
  const ScriptedReply reply = script_(hit, index);
  if (!send_all(connection, response_head(reply))) return;

  // piece 0 sends the whole body as one piece. The max with 1 keeps the loop step non-zero when
  // the body is empty.
  const std::size_t piece =
      reply.piece > 0 ? reply.piece : std::max<std::size_t>(reply.body.size(), 1);
  for (std::size_t at = 0; at < reply.body.size(); at += piece) {
    // The pause comes before every piece except the first. It returns false once the server is
    // stopping, which ends the answer early.
    if (at > 0 && !pause(piece_pause)) return;
    const std::string_view part = std::string_view(reply.body).substr(at, piece);
    if (!send_all(connection, part)) return;
    std::lock_guard lock(mutex_);
    bytes_sent_ += part.size();
  }
  // Filler goes out in 64 KiB blocks until the count runs out, a send fails because the client
  // left, or the server stops.
  const std::string filler(64 * 1024, 'x');
  for (std::uint64_t left = reply.filler; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, filler.size()));
    if (!send_all(connection, std::string_view(filler).substr(0, now))) return;
    left -= now;
    std::lock_guard lock(mutex_);
    bytes_sent_ += now;
    if (stopping_) return;
  }
  // After the optional stall, only the write side is shut; serve() closes the descriptor
  // afterwards.
  if (reply.stall.count() > 0) pause(reply.stall);
  ::shutdown(connection, SHUT_WR);
}

}  // namespace vornhold::testing
