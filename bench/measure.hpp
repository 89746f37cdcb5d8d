// Runs one program as a child and reports its wall time and peak resident memory.
#pragma once

#include <string>
#include <vector>

namespace vornhold::bench {

struct Measurement {
  double seconds = 0;
  long peak_rss_kib = 0;
  int exit_status = 0;  // the child's exit code; 128 + signal when a signal ended it
};

// Starts `argv` with its standard output sent to the null device and waits for it.
Measurement measure(const std::vector<std::string>& argv);

}  // namespace vornhold::bench
