/*
 * Writes a UTC time point as RFC 3339 text, trimming the fraction to the fewest exact digits.
 */
#include "manifest/rfc3339.hpp"

#include <cstdio>

namespace vornhold::manifest {

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto secs = floor<seconds>(time);
  auto day = floor<days>(secs);
  year_month_day date{day};
  hh_mm_ss clock{secs - day};
  // floor keeps this in [0, 1e9) even before the epoch.
  long long nanos = duration_cast<nanoseconds>(time - secs).count();

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                        int(clock.minutes().count()), int(clock.seconds().count()));
  // Example: 1.5 s gives nanos 500000000, so ".500"; 123000 ns fails the millisecond test but
  // passes the microsecond one, giving ".000123".
  if (nanos % 1'000'000 == 0) {
    if (nanos != 0) n += std::snprintf(buf + n, sizeof buf - n, ".%03lld", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    n += std::snprintf(buf + n, sizeof buf - n, ".%06lld", nanos / 1'000);
  } else {
    n += std::snprintf(buf + n, sizeof buf - n, ".%09lld", nanos);
  }
  return std::string(buf, n) + "+00:00";
}

}  // namespace vornhold::manifest
