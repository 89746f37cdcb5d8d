// One HTTP exchange with one server, driven step by step: the caller waits for the response head,
// then pulls the body chunk by chunk at its own pace. Redirects are not followed here.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

struct curl_slist;

namespace vornhold::support::http {
class RootStore;
}

namespace vornhold::support::http {

struct TransferSpec {
  std::string url;
  std::string user_agent;
  std::vector<std::string> header_lines;  // "Name: value", as they go on the wire
  std::optional<std::string> post_body;   // none: GET
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> timeout;  // what is left of the request's total
  std::shared_ptr<const RootStore> roots;  // the only roots trusted, kept alive for the transfer
};

class Transfer {
 public:
  enum class Read { chunk, end, failed };

  // Fails only when libcurl cannot set up the exchange.
  static Result<std::unique_ptr<Transfer>> open(const TransferSpec& spec);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs until the final response head (interim 1xx answers skipped) has arrived; false when the
  // exchange failed before that.
  bool wait_head();
  int status() const { return status_; }
  std::optional<std::uint64_t> content_length() const { return content_length_; }
  const std::string& location() const { return location_; }

  // The next body bytes into `out` (chunk), the end of the body, or a failure while reading it.
  // Nothing of the body is taken in before the first call, and little more than a chunk ahead.
  Read read(std::string& out);

 private:
  Transfer() = default;
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  void header_line(std::string_view line);
  bool configure(const TransferSpec& spec);
  template <class Ready>
  void run_until(Ready ready);
  void perform();

  // libcurl's easy and multi handles (both plain void pointers in its interface).
  void* easy_ = nullptr;
  void* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool attached_ = false;
  std::string post_body_;
  std::shared_ptr<const RootStore> roots_;

  bool body_wanted_ = false;  // the caller has started on the body
  bool paused_ = false;       // libcurl holds received bytes until there is room for them
  bool head_done_ = false;
  bool done_ = false;
  bool failed_ = false;
  int status_ = 0;
  std::optional<std::uint64_t> content_length_;
  std::string location_;
  std::string pending_;  // body bytes received and not yet handed out
};

}  // namespace vornhold::support::http
