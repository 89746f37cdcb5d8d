#include "versus.hpp"

#include <algorithm>
#include <stdexcept>

#include "measure.hpp"

namespace vornhold::bench {

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Measurement run(const std::vector<std::string>& argv,
                const std::optional<std::filesystem::path>& reset) {
  if (reset) std::filesystem::remove_all(*reset);
  const Measurement m = measure(argv);
  if (m.exit_status != 0)
    throw std::runtime_error(argv[0] + " ended with status " + std::to_string(m.exit_status));
  return m;
}

}  // namespace

Comparison versus(const std::vector<std::string>& a, const std::vector<std::string>& b, int pairs,
                  const std::optional<std::filesystem::path>& reset) {
  if (pairs < 1) throw std::runtime_error("versus: at least one pair");
  run(a, reset);
  run(b, reset);
  std::vector<double> a_times, b_times, ratios;
  Comparison result;
  for (int i = 0; i < pairs; ++i) {
    const Measurement ma = run(a, reset);
    const Measurement mb = run(b, reset);
    a_times.push_back(ma.seconds);
    b_times.push_back(mb.seconds);
    ratios.push_back(ma.seconds / mb.seconds);
    result.a_peak_kib = std::max(result.a_peak_kib, ma.peak_rss_kib);
    result.b_peak_kib = std::max(result.b_peak_kib, mb.peak_rss_kib);
  }
  if (reset) std::filesystem::remove_all(*reset);
  result.a_median_s = median(a_times);
  result.b_median_s = median(b_times);
  result.ratio_median = median(ratios);
  result.ratio_min = *std::min_element(ratios.begin(), ratios.end());
  result.ratio_max = *std::max_element(ratios.begin(), ratios.end());
  return result;
}

}  // namespace vornhold::bench
