// The running launcher's version, wherever it is named: status, log, user agent, comparisons.
#pragma once

#include <string_view>

namespace vornhold::lib {

inline constexpr std::string_view kLauncherVersion = "0.1.9";

}  // namespace vornhold::lib
