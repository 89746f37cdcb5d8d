/*
 * Serves the carried page files. serve finds a blob by exact path, decompresses it with
 * brotli_decompress, and labels it with content_type_of. Nothing is cached, so every request
 * decodes again.
 */
#include "shell/page_files.hpp"

#include <brotli/decode.h>

#include <memory>

namespace vornhold::shell {

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("brotli: out of memory");
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  for (;;) {
    // The output grows in steps so that a file of any size decodes without a size header.
    std::size_t done = out.size();
    // Each pass offers 64 KiB more room. A 100 KiB file fills the first 64 KiB and returns
    // NEEDS_MORE_OUTPUT. It then writes 36 KiB into the next 64 KiB, and the trim below leaves 100
    // KiB.
    out.resize(done + 65536);
    std::size_t available_out = out.size() - done;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + done);
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Drops the unused tail so that out holds only decoded bytes.
    out.resize(out.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return fail("brotli: data after the end of the stream");
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR)
      return fail(std::string("brotli: ") +
                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    // All input is given at once, so needing more input means the stream ends early. The remaining
    // result, needing more output, loops to grow the buffer.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("brotli: truncated stream");
  }
}

std::string_view content_type_of(std::string_view key) {
  // Matched by suffix only: "/index.html" is HTML, while "/data.json" falls to text/plain.
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  if (key.ends_with(".css")) return "text/css; charset=utf-8";
  if (key.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "text/plain; charset=utf-8";
}

PageResponse PageFiles::serve(std::string_view path) const {
  for (const auto& file : files_) {
    // Exact match, so "/" does not find "/index.html" and gets 404.
    if (file.name != path) continue;
    auto body = brotli_decompress(file.bytes);
    // Only a broken build can carry data that does not decode; say so rather than serve half.
    if (!body)
      return {500, "Internal Server Error", "text/plain; charset=utf-8",
              "damaged page file " + std::string(path) + ": " + body.error()};
    return {200, "OK", std::string(content_type_of(path)), std::move(*body)};
  }
  return {404, "Not Found", "text/plain; charset=utf-8", "not found"};
}

}  // namespace vornhold::shell
