// A loopback HTTP/1.1 server that answers downloads exactly as a test scripts it, faults included:
// honouring or ignoring Range, any status, a body cut short, a body longer than announced, a
// stall. Written over plain sockets so that nothing between the script and the wire rewrites an
// answer (a server library would turn a full answer to a ranged request into a partial one).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vornhold::testing {

struct DownloadHit {
  std::string target{};                // as sent in the request line
  std::optional<std::string> range{};  // the Range header's value, when sent
};

struct ScriptedReply {
  int status = 200;
  std::string body{};
  // The Content-Length announced; none leaves the body to run until the connection closes.
  std::optional<std::uint64_t> content_length{};
  // Send the body in pieces of this size with a short pause between, so that the client sees
  // them as separate chunks; 0 sends it at once.
  std::size_t piece = 0;
  // Bytes of filler after the body, sent until the client goes away.
  std::uint64_t filler = 0;
  // Wait this long (or until the server stops) after the body before closing.
  std::chrono::milliseconds stall{0};
};

// The usual answer for a payload: 206 with the rest from the Range offset when asked for one and
// `honour_range` holds, otherwise 200 with everything.
ScriptedReply serve_payload(std::string_view payload, const DownloadHit& hit,
                            bool honour_range = true);

class DownloadServer {
 public:
  // `index` counts the requests from 0.
  using Script = std::function<ScriptedReply(const DownloadHit& hit, std::size_t index)>;

  explicit DownloadServer(Script script);
  ~DownloadServer();
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/payload") const;
  std::vector<DownloadHit> hits() const;
  // Body and filler bytes that went out, over all answers.
  std::uint64_t bytes_sent() const;

 private:
  void run();
  void serve(int connection);
  void answer(int connection);
  bool send_all(int connection, std::string_view bytes);
  bool pause(std::chrono::milliseconds limit);

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::vector<DownloadHit> hits_;
  std::uint64_t bytes_sent_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;  // one per client, so a stalled answer holds up no other
};

}  // namespace vornhold::testing
