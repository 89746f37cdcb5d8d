#!/usr/bin/env bash
# Measures the launcher's download, digest and zip extraction against curl -o, sha256sum and
# unzip -q on this machine, side by side, and prints their best times and peak memory.
#
#   bash bench/run.sh            1 GiB payloads, an archive of 1 GiB in 10,000 files
#   BENCH_MIB=256 bash bench/run.sh   smaller payloads for a quick look
#
# Generated inputs live in a temporary directory that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
mib="${BENCH_MIB:-1024}"
files="${BENCH_FILES:-10000}"
runs="${BENCH_RUNS:-5}"
bytes=$((mib * 1024 * 1024))
small=$((bytes / 8))

for tool in curl sha256sum unzip zip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

echo "building the benchmark tool (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNHOLD_BUILD_SHELL=OFF \
  -DVORNHOLD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornhold_bench >/dev/null
bench="$build/bench/vornhold_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/vornhold-bench.XXXXXX")
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "making the inputs in $work" >&2
mkdir -p "$work/served"
"$bench" make-file "$work/served/payload.bin" "$bytes"
"$bench" make-file "$work/served/small.bin" "$small"
"$bench" make-tree "$work/tree" "$files" "$bytes"
(cd "$work/tree" && zip -q -r -1 "$work/payload.zip" .)
rm -rf "$work/tree"
digest=$(sha256sum "$work/served/payload.bin" | cut -d' ' -f1)
small_digest=$(sha256sum "$work/served/small.bin" | cut -d' ' -f1)

# The one server both downloaders fetch from; it stops by itself should this script die.
"$bench" serve "$work/served" "$work/port" 3600 &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$work/port")"

# best RESET -- PROGRAM...: runs the program $runs times, removing RESET before each run, and
# prints the best time and the highest peak resident memory seen (KiB).
best() {
  local reset=$1 best_s="" peak=0 s kib result
  shift 2
  for _ in $(seq "$runs"); do
    rm -rf "$reset"
    result=$("$bench" measure "$@") || { echo "run.sh: $* failed" >&2; exit 1; }
    read -r s kib <<<"$result"
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  rm -rf "$reset"
  echo "$best_s $peak"
}

row() {  # LABEL BYTES OURS_S OURS_KIB THEIRS_S THEIRS_KIB
  awk -v label="$1" -v bytes="$2" -v os="$3" -v ok="$4" -v ts="$5" -v tk="$6" 'BEGIN {
    mib = bytes / 1048576
    printf "%-38s %7.0f %8.3f %8.0f %8.1f   %8.3f %8.0f %8.1f   %6.2f\n",
      label, mib, os, mib / os, ok / 1024, ts, mib / ts, tk / 1024, os / ts }'
}

out="$work/out"
printf "%-38s %7s %8s %8s %8s   %8s %8s %8s   %6s\n" "operation (launcher vs tool)" "MiB" \
  "ours s" "MiB/s" "RSS MiB" "tool s" "MiB/s" "RSS MiB" "ratio"

read -r os ok < <(best "$out" -- "$bench" download "$url/payload.bin" "$bytes" "$digest" "$out")
read -r ts tk < <(best "$out" -- curl -s -f -o "$out" "$url/payload.bin")
row "download_file vs curl -o" "$bytes" "$os" "$ok" "$ts" "$tk"

read -r os ok < <(best "$out" -- "$bench" download "$url/small.bin" "$small" "$small_digest" "$out")
read -r ts tk < <(best "$out" -- curl -s -f -o "$out" "$url/small.bin")
row "download_file vs curl -o (1/8)" "$small" "$os" "$ok" "$ts" "$tk"

read -r os ok < <(best "$out" -- "$bench" sha256 "$work/served/payload.bin")
read -r ts tk < <(best "$out" -- sha256sum "$work/served/payload.bin")
row "sha256_file vs sha256sum" "$bytes" "$os" "$ok" "$ts" "$tk"

read -r os ok < <(best "$out" -- "$bench" sha256 "$work/served/small.bin")
read -r ts tk < <(best "$out" -- sha256sum "$work/served/small.bin")
row "sha256_file vs sha256sum (1/8)" "$small" "$os" "$ok" "$ts" "$tk"

read -r os ok < <(best "$out" -- "$bench" extract "$work/payload.zip" "$out")
read -r ts tk < <(best "$out" -- unzip -q -o "$work/payload.zip" -d "$out")
row "extract_zip vs unzip -q ($files files)" "$bytes" "$os" "$ok" "$ts" "$tk"

echo "ratio: launcher time / tool time (below 1: the launcher is faster); best of $runs runs," \
  "peak RSS the highest of them. The 1/8 rows show memory staying flat as the payload grows;" \
  "their times include each process's start-up. download_file's time includes its digest pass." >&2
