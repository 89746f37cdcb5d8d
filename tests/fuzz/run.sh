#!/usr/bin/env bash
# Runs fuzz targets of the fuzz build (cmake --preset fuzz && cmake --build --preset fuzz) for a
# fixed time each and fails when any of them finds something: a crash, a sanitizer report, a
# leak, a broken property or an input slower than the time-out. Each failing input is printed
# in base64 so it can be kept under tests/fuzz/regressions/<target>/.
#
#   bash tests/fuzz/run.sh [-s SECONDS] [-j JOBS] [-t TIMEOUT] [TARGET...]
#
# -s: seconds per target (default 50); -j: targets run at once (default 2); -t: seconds one input
# may take (default 3); no TARGET: every target. The corpus grows in build/fuzz/corpus/<target>
# and is reused by the next run; findings go to build/fuzz/findings/<target>/.
set -euo pipefail

# The whole script is one function, read in full before it runs: a long campaign keeps running
# the script it started with while the file is edited.
main() {
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

seconds=50 jobs=2 timeout=3
while getopts "s:j:t:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) timeout=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${FUZZ_BUILD:-build/fuzz}  # another folder of the same layout, e.g. for a long campaign
all=(json manifest records ticket minisign version url zip_reader zip_extract gzip tar_reader
     tar_unpack text)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")

dictionary() {
  case $1 in
    json | manifest | records | ticket) echo tests/fuzz/dict/json.dict ;;
    zip_reader | zip_extract) echo tests/fuzz/dict/zip.dict ;;
    gzip | tar_reader | tar_unpack) echo tests/fuzz/dict/tar.dict ;;
    url) echo tests/fuzz/dict/url.dict ;;
  esac
}

# One target: its own corpus, the seeds and the kept inputs as further corpora (read only), its
# findings in a folder of their own, its log beside them.
run_one() {
  local t=$1 exe=$build/tests/fuzz/fuzz_$1
  local corpus=$build/corpus/$t findings=$build/findings/$t
  [ -x "$exe" ] || { echo "fuzz: $exe is not built" >&2; return 1; }
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  local args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix="$findings/")
  local dict
  dict=$(dictionary "$t")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local extra=("$build/fuzz/seeds/$t")
  [ -d "tests/fuzz/regressions/$t" ] && extra+=("tests/fuzz/regressions/$t")
  if ASAN_OPTIONS=detect_leaks=1:symbolize=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$exe" "${args[@]}" "$corpus" "${extra[@]}" >"$findings/log" 2>&1; then
    local cov
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$findings/log" | tail -1)
    echo "fuzz $t: no finding in ${seconds}s, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$findings/log" | grep -o '[0-9]*$') inputs, $cov"
    return 0
  fi
  echo "fuzz $t: FOUND SOMETHING; the end of its log:"
  tail -n 60 "$findings/log"
  local f
  for f in "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-* \
           "$findings"/slow-unit-*; do
    [ -f "$f" ] || continue
    echo "fuzz $t: failing input $(basename "$f") ($(stat -c %s "$f") bytes), base64:"
    base64 -w 76 "$f"
  done
  return 1
}
export -f run_one dictionary
export build seconds timeout

export PATH="/usr/lib/llvm-19/bin:$PATH"  # llvm-symbolizer names the frames of a report
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
}

main "$@"
exit
