// The benchmark tool that bench/run.sh drives: it makes the inputs, serves them, runs the
// launcher's operations, and measures any program it is asked to.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_server.hpp"
#include "measure.hpp"
#include "operations.hpp"
#include "payloads.hpp"
#include "tls.hpp"
#include "versus.hpp"

namespace {

using namespace vornhold::bench;

int usage() {
  std::fprintf(stderr,
               "usage: vornhold_bench make-file PATH BYTES\n"
               "       vornhold_bench make-tree DIR FILES BYTES\n"
               "       vornhold_bench serve ROOT PORT_FILE LIFETIME_SECONDS\n"
               "       vornhold_bench download URL BYTES SHA256 OUT\n"
               "       vornhold_bench sha256 FILE\n"
               "       vornhold_bench make-runtime DIR FILES BYTES\n"
               "       vornhold_bench extract ZIP DIR\n"
               "       vornhold_bench extract-runtime TAR_GZ DIR\n"
               "       vornhold_bench serve-tls CERT KEY PORT_FILE LIFETIME_SECONDS\n"
               "       vornhold_bench tls-get URL ROOTS_FILE|builtin+ROOTS_FILE COUNT\n"
               "       vornhold_bench measure PROGRAM [ARG...]   (prints: seconds peak_rss_kib)\n"
               "       vornhold_bench versus PAIRS RESET|- A [ARG...] --vs B [ARG...]\n"
               "         (prints: a_median_s b_median_s ratio_median ratio_min ratio_max\n"
               "          a_peak_kib b_peak_kib)\n");
  return 2;
}

// versus PAIRS RESET A... --vs B...
int run_versus(const std::vector<std::string>& args) {
  const auto split = std::find(args.begin() + 3, args.end(), "--vs");
  if (split == args.begin() + 3 || split == args.end() || split + 1 == args.end()) return usage();
  std::optional<std::filesystem::path> reset;
  if (args[2] != "-") reset = args[2];
  const Comparison c =
      versus({args.begin() + 3, split}, {split + 1, args.end()}, std::stoi(args[1]), reset);
  std::printf("%.3f %.3f %.3f %.3f %.3f %ld %ld\n", c.a_median_s, c.b_median_s, c.ratio_median,
              c.ratio_min, c.ratio_max, c.a_peak_kib, c.b_peak_kib);
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string& mode = args[0];
  const auto n = args.size();
  if (mode == "make-file" && n == 3) {
    make_file(args[1], std::stoull(args[2]));
    return 0;
  }
  if (mode == "make-tree" && n == 4) {
    make_tree(args[1], std::stoull(args[2]), std::stoull(args[3]));
    return 0;
  }
  if (mode == "make-runtime" && n == 4) {
    make_runtime(args[1], std::stoull(args[2]), std::stoull(args[3]));
    return 0;
  }
  if (mode == "serve" && n == 4)
    return serve_files(args[1], args[2], std::chrono::seconds(std::stoll(args[3])));
  if (mode == "download" && n == 5)
    return run_download(args[1], std::stoull(args[2]), args[3], args[4]);
  if (mode == "sha256" && n == 2) return run_sha256(args[1]);
  if (mode == "extract" && n == 3) return run_extract(args[1], args[2]);
  if (mode == "extract-runtime" && n == 3) return run_extract_runtime(args[1], args[2]);
  if (mode == "serve-tls" && n == 5)
    return serve_tls(args[1], args[2], args[3], std::chrono::seconds(std::stoll(args[4])));
  if (mode == "tls-get" && n == 4) return run_tls_gets(args[1], args[2], std::stoi(args[3]));
  if (mode == "versus" && n >= 6) return run_versus(args);
  if (mode == "measure" && n >= 2) {
    const Measurement m = measure({args.begin() + 1, args.end()});
    std::printf("%.3f %ld\n", m.seconds, m.peak_rss_kib);
    return m.exit_status;
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornhold_bench: %s\n", error.what());
    return 1;
  }
}
