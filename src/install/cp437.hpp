// Entry names of zip archives that are not flagged as UTF-8 are IBM code page 437 text.
#pragma once

#include <string>
#include <string_view>

namespace vornhold::install {

// The code page 437 bytes as UTF-8 text: the lower half is ASCII, the upper half maps to the
// accented letters, box-drawing and mathematical signs of the code page.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace vornhold::install
