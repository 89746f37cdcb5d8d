// Runs one program as a child and reports its wall time and its own peak resident memory.
#pragma once

#include <string>
#include <vector>

namespace vornhold::bench {

struct Measurement {
  double seconds = 0;
  long peak_rss_kib = 0;  // the largest single process: the program or any child it waited for
  int exit_status = 0;    // the child's exit code; 128 + signal when a signal ended it
};

// Starts `argv` with its standard input and output on the null device and waits for it. The child
// is forked, never spawned in the caller's memory (vfork, posix_spawn): the kernel counts the
// memory a process had before its exec into its peak, so a child that borrowed this process's
// pages would report at least this process's size. A fork copies only this small process's
// private pages, which are below any program's own.
Measurement measure(const std::vector<std::string>& argv);

}  // namespace vornhold::bench
