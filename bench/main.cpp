// The benchmark tool that bench/run.sh drives: it makes the inputs, serves them and runs the
// launcher's operations, one per process; vornhold_versus measures them.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "file_server.hpp"
#include "operations.hpp"
#include "payloads.hpp"
#include "tls.hpp"

namespace {

using namespace vornhold::bench;

// Exit code 2 marks misuse, apart from 1 for a failed operation.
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
               "       vornhold_bench tls-get URL ROOTS_FILE|builtin+ROOTS_FILE COUNT\n");
  return 2;
}

// Dispatches on the first word together with the exact argument count; a known mode with the wrong
// count falls through to usage. Numbers are parsed with stoull, stoll or stoi, which throw on text
// that is not a number; main turns that into exit code 1.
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
    // make_runtime throws unless there are at least ten files and at least one byte per file, so
    // shape.bytes is never zero here. For example, 30 incompressible bytes of 100 prints 30%.
    const RuntimeShape shape = make_runtime(args[1], std::stoull(args[2]), std::stoull(args[3]));
    std::printf(
        "%llu files, %llu bytes, %.0f%% of them incompressible, %llu executable, "
        "%llu relative links\n",
        static_cast<unsigned long long>(shape.files), static_cast<unsigned long long>(shape.bytes),
        100.0 * static_cast<double>(shape.incompressible_bytes) / static_cast<double>(shape.bytes),
        static_cast<unsigned long long>(shape.executables),
        static_cast<unsigned long long>(shape.links));
    return 0;
  }
  // The serving modes return their own status; the lifetime argument is whole seconds.
  if (mode == "serve" && n == 4)
    return serve_files(args[1], args[2], std::chrono::seconds(std::stoll(args[3])));
  if (mode == "download" && n == 5)
    return run_download(args[1], std::stoull(args[2]), args[3], args[4]);
  if (mode == "sha256" && n == 2) return run_sha256(args[1]);
  if (mode == "extract" && n == 3) return run_extract(args[1], args[2]);
  if (mode == "extract-runtime" && n == 3) return run_extract_runtime(args[1], args[2]);
  if (mode == "serve-tls" && n == 5)
    return serve_tls(args[1], args[2], args[3], std::chrono::seconds(std::stoll(args[4])));
  // COUNT is the number of separate requests to make, each on a freshly built client.
  if (mode == "tls-get" && n == 4) return run_tls_gets(args[1], args[2], std::stoi(args[3]));
  return usage();
}

}  // namespace

// argv + 1 skips the program name. Any std::exception escaping a mode is printed with the tool's
// name and gives exit code 1.
int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornhold_bench: %s\n", error.what());
    return 1;
  }
}
