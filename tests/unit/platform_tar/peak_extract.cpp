// A program of its own, not a part of the test program: extracts one runtime archive as the
// launcher does and prints the peak resident memory of this process (KiB), a space and the
// outcome. The tests read the peak of an extraction alone this way: a forked copy of the test
// program would reuse the heap the tests before it left free, and its peak would count the whole
// test program.
//
//   tar_peak_extract ARCHIVE DESTINATION
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/linux/runtime_archive.hpp"

namespace {

// The high-water mark of this process's own memory since its start: /proc/self/status "VmHWM",
// which, unlike the peak that getrusage reports, leaves out the process it was started from.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tar_peak_extract ARCHIVE DESTINATION\n");
    return 2;
  }
  auto file = vornhold::platform::open_runtime_tarball(argv[1]);
  const auto outcome = file ? vornhold::platform::extract_runtime_tarball(file->get(), argv[2])
                            : vornhold::Result<void>(vornhold::fail(file.error()));
  std::printf("%ld %s", peak_kib(), outcome ? "(success)" : outcome.error().c_str());
  return 0;
}
