/*
 * Each side's command runs once per round through measure, with the starting side turning each
 * round, and the counted times become per-side median, extremes and ratios against side 0. The
 * reset path is cleared before each run and once more after the last round. Warmup rounds run
 * every side but keep neither times nor peaks.
 */
#include "versus.hpp"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "measure.hpp"

namespace vornhold::bench {

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // For an even count the two middle values are averaged: {1, 3, 4, 8} gives (3 + 4) / 2 = 3.5.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Measurement run(const std::vector<std::string>& argv, const Reset& reset) {
  if (reset.remove) {
    std::filesystem::remove_all(*reset.remove);
    if (reset.recreate) std::filesystem::create_directories(*reset.remove);
  }
  ::sync();
  const Measurement m = measure(argv);
  if (m.exit_status != 0)
    throw std::runtime_error(argv[0] + " ended with status " + std::to_string(m.exit_status));
  return m;
}

}  // namespace

std::vector<Side> versus(const std::vector<std::vector<std::string>>& sides, int rounds, int warmup,
                         const Reset& reset) {
  if (sides.size() < 2) throw std::runtime_error("versus: at least two sides");
  if (rounds < 1 || warmup < 0) throw std::runtime_error("versus: at least one round");
  const std::size_t n = sides.size();
  std::vector<std::vector<double>> times(n);
  std::vector<long> peaks(n, 0);
  for (int round = -warmup; round < rounds; ++round) {
    std::vector<double> took(n);
    // The start turns with warmup rounds too: with three sides and warmup 1, round -1 starts at
    // side 0, round 0 at side 1, and round 1 at side 2.
    const std::size_t first = static_cast<std::size_t>(round + warmup) % n;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t side = (first + k) % n;
      const Measurement m = run(sides[side], reset);
      took[side] = m.seconds;
      if (round >= 0) peaks[side] = std::max(peaks[side], m.peak_rss_kib);
    }
    // Times are stored only once every side of the round has run, so times[s][r] is the same round
    // for all sides, which the ratio loop needs.
    if (round >= 0)
      for (std::size_t side = 0; side < n; ++side) times[side].push_back(took[side]);
  }
  if (reset.remove) std::filesystem::remove_all(*reset.remove);

  std::vector<Side> result(n);
  for (std::size_t side = 0; side < n; ++side) {
    Side& s = result[side];
    s.median_s = median(times[side]);
    s.min_s = *std::min_element(times[side].begin(), times[side].end());
    s.max_s = *std::max_element(times[side].begin(), times[side].end());
    s.peak_kib = peaks[side];
    std::vector<double> ratios;
    // Side 0 against itself always gives 1; above 1 means this side was faster in that round.
    for (int r = 0; r < rounds; ++r) ratios.push_back(times[0][r] / times[side][r]);
    s.ratio_median = median(ratios);
    s.ratio_min = *std::min_element(ratios.begin(), ratios.end());
    s.ratio_max = *std::max_element(ratios.begin(), ratios.end());
  }
  return result;
}

}  // namespace vornhold::bench
