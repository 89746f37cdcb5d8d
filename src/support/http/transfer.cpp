#include "support/http/transfer.hpp"

#include <curl/curl.h>

#include "support/http/error_text.hpp"
#include "support/http/root_store.hpp"

namespace vornhold::support::http {

namespace {

// The longest a wait for the socket may take before libcurl's own timers are looked at again.
constexpr int poll_interval_ms = 1000;
// How much of a body libcurl reads from the socket at once.
constexpr long body_buffer_size = 512L * 1024;
// Body bytes held for the caller at most (plus one network read): libcurl would otherwise read on
// as long as the socket has data, which holds up the head and grows memory without bound.
constexpr std::size_t max_pending = 256 * 1024;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

long milliseconds(std::chrono::milliseconds value) {
  return static_cast<long>(value.count() > 0 ? value.count() : 1);
}

// Gives every TLS context of the transfer, the server's and a proxy's, the client's parsed roots in
// place of the empty store libcurl made, so the roots are not parsed again per connection.
CURLcode use_client_roots(CURL*, void* context, void* roots) {
  const auto& store = *static_cast<const RootStore*>(roots);
  return store.install(static_cast<SSL_CTX*>(context)) ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Only http and https, also where a proxy sits in between; certificates checked against the
// client's roots alone, never a CA file or directory of the system.
bool set_transport(CURL* easy, const RootStore& roots) {
  return curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         // The client follows redirects itself, to vet each target first.
         curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_client_roots) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<RootStore*>(&roots)) == CURLE_OK &&
         // A proxy's CONNECT answer is not the server's response head.
         curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
}

bool set_timeouts(CURL* easy, const TransferSpec& spec) {
  if (spec.connect_timeout && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                               milliseconds(*spec.connect_timeout)) != CURLE_OK)
    return false;
  return !spec.timeout ||
         curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(*spec.timeout)) == CURLE_OK;
}

}  // namespace

Result<std::unique_ptr<Transfer>> Transfer::open(const TransferSpec& spec) {
  std::unique_ptr<Transfer> transfer(new Transfer());
  transfer->easy_ = curl_easy_init();
  transfer->multi_ = curl_multi_init();
  if (!transfer->easy_ || !transfer->multi_ || !transfer->configure(spec))
    return fail(std::string(error_text::builder));
  if (curl_multi_add_handle(transfer->multi_, transfer->easy_) != CURLM_OK)
    return fail(std::string(error_text::builder));
  transfer->attached_ = true;
  return transfer;
}

Transfer::~Transfer() {
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
  curl_slist_free_all(headers_);
}

bool Transfer::configure(const TransferSpec& spec) {
  CURL* easy = easy_;
  roots_ = spec.roots;
  for (const auto& line : spec.header_lines) {
    curl_slist* grown = curl_slist_append(headers_, line.c_str());
    if (!grown) return false;
    headers_ = grown;
  }
  bool ok = set_transport(easy, *roots_) && set_timeouts(easy, spec) &&
            curl_easy_setopt(easy, CURLOPT_URL, spec.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_USERAGENT, spec.user_agent.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK &&
            // Bodies of a gigabyte come in large pieces, not in 16 KiB ones with a poll each.
            curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, body_buffer_size) == CURLE_OK;
  if (!ok || !spec.post_body) return ok;
  post_body_ = *spec.post_body;
  return curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                          static_cast<curl_off_t>(post_body_.size())) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body_.data()) == CURLE_OK;
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count, void* self) {
  static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
  return size * count;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (!transfer.body_wanted_ || transfer.pending_.size() >= max_pending) {
    transfer.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and offers them again on resume
  }
  transfer.pending_.append(data, size * count);
  return size * count;
}

void Transfer::header_line(std::string_view line) {
  if (head_done_) return;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    location_.clear();
    return;
  }
  if (trim_blanks(line).empty()) {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // An interim answer (100 Continue, 103 Early Hints): the real head follows.
    if (code < 100 || code >= 200) head_done_ = true;
    return;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "location"))
    location_ = std::string(trim_blanks(line.substr(colon + 1)));
}

void Transfer::perform() {
  int running = 0;
  if (curl_multi_perform(multi_, &running) != CURLM_OK) {
    done_ = failed_ = true;
    return;
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    done_ = true;
    failed_ = message->data.result != CURLE_OK;
  }
}

template <class Ready>
void Transfer::run_until(Ready ready) {
  while (!ready() && !done_) {
    perform();
    if (ready() || done_) return;
    if (curl_multi_poll(multi_, nullptr, 0, poll_interval_ms, nullptr) != CURLM_OK)
      done_ = failed_ = true;
  }
}

bool Transfer::wait_head() {
  run_until([this] { return head_done_; });
  if (!head_done_ && (failed_ || !done_)) return false;
  // Read once libcurl has finished with the head, outside its callbacks.
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<int>(code);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      length >= 0)
    content_length_ = static_cast<std::uint64_t>(length);
  return true;
}

Transfer::Read Transfer::read(std::string& out) {
  body_wanted_ = true;
  if (paused_ && pending_.empty()) {
    paused_ = false;
    // Hands the held bytes to on_body at once, which may pause again.
    if (curl_easy_pause(easy_, CURLPAUSE_CONT) != CURLE_OK) done_ = failed_ = true;
  }
  run_until([this] { return !pending_.empty(); });
  if (!pending_.empty()) {
    out.swap(pending_);
    pending_.clear();
    return Read::chunk;
  }
  return failed_ ? Read::failed : Read::end;
}

}  // namespace vornhold::support::http
