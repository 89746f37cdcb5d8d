// Two programs measured in turn, A B A B ..., with the ratio of their times taken pair by pair: a
// machine that speeds up or slows down during the comparison moves both sides of a pair alike,
// so the median of the per-pair ratios stays meaningful where the best run of a block would not.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornhold::bench {

struct Comparison {
  double a_median_s = 0;
  double b_median_s = 0;
  double ratio_median = 0;  // of A's time / B's time, pair by pair
  double ratio_min = 0;
  double ratio_max = 0;
  long a_peak_kib = 0;  // the highest peak resident memory of any of A's runs
  long b_peak_kib = 0;
};

// Runs one uncounted warm-up pair, then `pairs` counted ones. Before every run `reset` (when given)
// is removed, so that each run starts from the same state. Throws when a run fails.
Comparison versus(const std::vector<std::string>& a, const std::vector<std::string>& b, int pairs,
                  const std::optional<std::filesystem::path>& reset);

}  // namespace vornhold::bench
