#include "download/download_file.hpp"

#include <optional>

#include "download/file_digest.hpp"
#include "download/partial_file.hpp"
#include "download/progress.hpp"
#include "download/sha256_file.hpp"
#include "support/fs.hpp"
#include "support/http/status.hpp"

namespace vornhold::download {

namespace {

namespace http = support::http;

std::string ascii_lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Done is 100 %, also for an empty payload, whose percent by the formula would be 0.
void emit_complete(lib::AppHandle& handle, const DownloadRequest& request) {
  emit_progress(handle, request.event, DownloadProgress{100, request.size, request.size});
}

// A partial file that already holds the whole payload needs no request when its digest is right.
// Gives that file, opened once, when it is: the bytes hashed are the bytes the caller goes on with.
// One with the wrong digest is closed and removed.
Result<std::optional<support::UniqueFd>> reuse_complete_partial(const DownloadRequest& request,
                                                                lib::AppHandle& handle,
                                                                std::optional<PartialFile>& held) {
  if (!held || request.size == 0 || file_length(held->fd()) != request.size) return std::nullopt;
  auto digest = sha256_file(held->fd());
  if (!digest) return fail(digest.error());
  if (*digest == request.sha256) {
    emit_complete(handle, request);
    return std::optional<support::UniqueFd>(held->release());
  }
  held.reset();
  remove_file(request.partial_path);
  return std::nullopt;
}

// The file the body goes into: the partial file held since the attempt began when the answer
// continues it, a new one otherwise.
Result<PartialFile> open_for_body(const std::filesystem::path& path,
                                  std::optional<PartialFile> held) {
  if (held) return std::move(*held);
  if (auto dir = support::create_dir_all(path.parent_path()); !dir)
    return fail("create download dir: " + dir.error());
  auto file = PartialFile::create(path);
  if (!file) return fail("create partial: " + file.error());
  return file;
}

std::string size_mismatch(std::uint64_t got, std::uint64_t expected) {
  return "payload size mismatch (got " + std::to_string(got) + ", expected " +
         std::to_string(expected) + ")";
}

// Streams the body into the file from `offset` on, one progress event per chunk once the chunk is
// on disk, while `digest` follows the file. A body running past the expected size is cut off at
// once, so a hostile or broken server cannot fill the disk. Gives the bytes now in the file.
Result<std::uint64_t> stream_body(http::Response& response, PartialFile& file, FileDigest& digest,
                                  const DownloadRequest& request, lib::AppHandle& handle,
                                  std::uint64_t offset) {
  std::uint64_t bytes_done = offset;
  std::optional<std::string> failure;
  bool oversized = false;
  auto end = response.stream([&](std::string_view chunk) {
    if (chunk.size() > request.size - bytes_done) {
      bytes_done += chunk.size();
      oversized = true;
      return false;
    }
    if (auto wrote = file.append(chunk); !wrote) {
      failure = "write partial: " + wrote.error();
      return false;
    }
    bytes_done += chunk.size();
    digest.advance(bytes_done);
    emit_progress(handle, request.event, progress_of(bytes_done, request.size));
    return true;
  });
  if (failure) return fail(*failure);
  if (oversized) {
    remove_file(request.partial_path);
    return fail(size_mismatch(bytes_done, request.size));
  }
  // What did arrive stays on disk for the next attempt to resume from.
  if (!end) return fail("download stream: " + end.error());
  return bytes_done;
}

// The finished file must match the manifest: its digest first, then its length.
Result<void> verify(const DownloadRequest& request, int fd, FileDigest& digest,
                    std::uint64_t written) {
  auto got = digest.finish(written);
  if (!got) return fail(got.error());
  if (*got != request.sha256) {
    remove_file(request.partial_path);
    return fail("payload integrity check failed (got " + *got + ", expected " + request.sha256 +
                ")");
  }
  const std::uint64_t length = file_length(fd);
  if (length != request.size) {
    remove_file(request.partial_path);
    return fail(size_mismatch(length, request.size));
  }
  return {};
}

// Receives the body into the partial file and checks what it then holds. The part an earlier
// attempt left is hashed while the rest arrives, so the digest is ready when the body ends. Gives
// the verified file, still open.
Result<support::UniqueFd> receive(http::Response& response, const DownloadRequest& request,
                                  lib::AppHandle& handle, std::uint64_t offset,
                                  std::optional<PartialFile> held) {
  auto file = open_for_body(request.partial_path, std::move(held));
  if (!file) return fail(file.error());
  {
    FileDigest digest(file->fd());
    digest.advance(offset);
    auto written = stream_body(response, *file, digest, request, handle, offset);
    if (!written) return fail(written.error());
    if (auto verified = verify(request, file->fd(), digest, *written); !verified)
      return fail(verified.error());
  }
  return file->release();
}

}  // namespace

Result<support::UniqueFd> download_attempt(const http::Client& client,
                                           const DownloadRequest& request, lib::AppHandle& handle) {
  // What an earlier attempt left is opened once, here, and that one file is what is hashed,
  // resumed and handed back; anything else at the name goes.
  std::optional<PartialFile> held = PartialFile::open_existing(request.partial_path);
  if (!held) remove_file(request.partial_path);
  auto reused = reuse_complete_partial(request, handle, held);
  if (!reused) return fail(reused.error());
  if (*reused) return std::move(**reused);

  const std::uint64_t existing = held ? file_length(held->fd()) : 0;
  std::uint64_t offset = existing < request.size ? existing : 0;
  if (offset == 0 && held) {
    held.reset();
    remove_file(request.partial_path);
  }

  auto response =
      client.get(request.url, offset > 0 ? std::optional<std::uint64_t>(offset) : std::nullopt);
  if (!response) return fail("download failed: " + response.error());
  const int status = response->status();
  if (offset > 0 && status == 200) {
    // The server sent the whole payload instead of the rest: start over with it.
    held.reset();
    remove_file(request.partial_path);
    offset = 0;
  } else if (status < 200 || status > 299) {
    return fail("download failed: HTTP " + http::status_text(status));
  }

  auto received = receive(*response, request, handle, offset, std::move(held));
  if (!received) return fail(received.error());
  emit_complete(handle, request);
  return received;
}

Result<support::UniqueFd> download_file(const DownloadRequest& request, lib::AppHandle& handle,
                                        const DownloadOptions& options) {
  DownloadRequest lowered = request;
  lowered.sha256 = ascii_lowered(request.sha256);
  auto client = http::Client::build(options.client);
  if (!client) return fail("http client: " + client.error());
  for (std::uint32_t attempt = 1;; ++attempt) {
    auto outcome = download_attempt(*client, lowered, handle);
    if (outcome) return outcome;
    if (attempt >= max_attempts || !is_transient_error(outcome.error())) return outcome;
    options.wait(retry_wait(attempt, options.base_wait));
  }
}

}  // namespace vornhold::download
