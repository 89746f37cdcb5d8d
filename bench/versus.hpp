// Several programs doing the same job, measured in rounds: each round runs every one of them
// once, and the order turns by one place from round to round (for two: A B, then B A), so neither
// side always runs first, on a cold or a warm machine. Ratios are taken round by round: a machine
// that speeds up or slows down during the comparison moves all sides of a round alike, so the
// median of the per-round ratios stays meaningful where the best run of a block would not.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornhold::bench {

struct Side {
  double median_s = 0;
  double min_s = 0;
  double max_s = 0;
  long peak_kib = 0;  // the highest peak resident memory of any of its runs
  // This side's time against the first side's, round by round: first / this.
  double ratio_median = 1;
  double ratio_min = 1;
  double ratio_max = 1;
};

struct Reset {
  std::optional<std::filesystem::path> remove;  // removed before every run
  bool recreate = false;                        // and made again as an empty folder
};

// Runs `warmup` uncounted rounds, then `rounds` counted ones. Before every run, outside its time,
// the reset path is removed (and made again when asked) and sync(2) writes out what the previous
// run left in the page cache, so no run pays for another's writing. Throws when a run fails.
std::vector<Side> versus(const std::vector<std::vector<std::string>>& sides, int rounds, int warmup,
                         const Reset& reset);

}  // namespace vornhold::bench
