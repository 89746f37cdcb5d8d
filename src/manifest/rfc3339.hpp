// The time of an update check as the status record shows it.
#pragma once

#include <chrono>
#include <string>

namespace vornhold::manifest {

// RFC 3339 in UTC with the offset written "+00:00": seconds, then a fraction of 3, 6 or 9 digits
// (the fewest that hold the sub-second part exactly), left out when it is zero.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace vornhold::manifest
