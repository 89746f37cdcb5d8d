// The measuring side of bench/run.sh, a program of its own: it links nothing of the launcher, so
// the processes it forks start from a few hundred KiB of its memory, and each side's peak is that
// side's own.
//
//   vornhold_versus [--rounds N] [--warmup N] [--reset PATH | --fresh-dir PATH] [--floor]
//                   -- A [ARG...] --vs B [ARG...] [--vs C [ARG...]]...
//
// Prints one line per side, in the order given:
//   median_s min_s max_s peak_kib ratio_median ratio_min ratio_max
// where the ratios are the first side's time over this side's, round by round. --floor prints
// instead the peak that the measurement reports for /bin/true: the lowest it can report.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "measure.hpp"
#include "versus.hpp"

namespace {

using namespace vornhold::bench;

int usage() {
  std::fprintf(stderr,
               "usage: vornhold_versus [--rounds N] [--warmup N] [--reset PATH | --fresh-dir PATH]"
               " -- A [ARG...] --vs B [ARG...]...\n"
               "       vornhold_versus --floor\n");
  return 2;
}

int run(const std::vector<std::string>& args) {
  int rounds = 5;
  int warmup = 1;
  Reset reset;
  std::size_t at = 0;
  for (; at < args.size() && args[at] != "--"; ++at) {
    const std::string& option = args[at];
    if (option == "--floor") {
      std::printf("%ld\n", measure({"true"}).peak_rss_kib);
      return 0;
    }
    if (at + 1 >= args.size()) return usage();
    if (option == "--rounds") {
      rounds = std::stoi(args[++at]);
    } else if (option == "--warmup") {
      warmup = std::stoi(args[++at]);
    } else if (option == "--reset" || option == "--fresh-dir") {
      reset.remove = args[++at];
      reset.recreate = option == "--fresh-dir";
    } else {
      return usage();
    }
  }
  std::vector<std::vector<std::string>> sides(1);
  for (++at; at < args.size(); ++at) {
    if (args[at] == "--vs") {
      sides.emplace_back();
    } else {
      sides.back().push_back(args[at]);
    }
  }
  for (const auto& side : sides)
    if (side.empty()) return usage();
  if (sides.size() < 2) return usage();
  for (const Side& s : versus(sides, rounds, warmup, reset))
    std::printf("%.4f %.4f %.4f %ld %.4f %.4f %.4f\n", s.median_s, s.min_s, s.max_s, s.peak_kib,
                s.ratio_median, s.ratio_min, s.ratio_max);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornhold_versus: %s\n", error.what());
    return 1;
  }
}
