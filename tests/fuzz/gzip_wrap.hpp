// The tar targets mutate tar bytes; the readers take a gzip member, so the input is wrapped in
// one first (quickest level: the wrapping only has to be valid).
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

#include "fuzz_support.hpp"

namespace vornhold::fuzz {

inline std::string gzip_wrap(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    property_failed("deflateInit2", __FILE__, __LINE__);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) property_failed("deflate", __FILE__, __LINE__);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace vornhold::fuzz
