#!/usr/bin/env bash
# Measures the launcher's runtime-archive extraction against bsdtar -xzf and GNU tar -xzf of the
# same archive on this machine, side by side, and prints their median times and peak memory.
#
#   bash bench/tar_gz.sh                 a tar.gz of 1 GiB in 10,000 files (Proton-shaped)
#   BENCH_MIB=128 bash bench/tar_gz.sh   a smaller archive for a quick look
#   BENCH_OUT=/dev/shm/x bash bench/tar_gz.sh   extract on a memory file system, away from the
#                                        disk's write-back (the directory is removed after each run)
#
# The archive is made once by GNU tar and gzip -6 from a generated tree whose files compress
# about 2:1; generated inputs live in a temporary directory that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
mib="${BENCH_MIB:-1024}"
files="${BENCH_FILES:-10000}"
runs="${BENCH_RUNS:-5}"
bytes=$((mib * 1024 * 1024))

for tool in bsdtar tar gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "tar_gz.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

echo "building the benchmark tool (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNHOLD_BUILD_SHELL=OFF \
  -DVORNHOLD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornhold_tar_bench >/dev/null || {
  echo "tar_gz.sh: cannot build vornhold_tar_bench (bench/CMakeLists.txt adds it with add_subdirectory(tar))" >&2
  exit 1
}
bench="$build/bench/tar/vornhold_tar_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/vornhold-tar-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making the archive in $work" >&2
"$bench" make-runtime "$work/tree" "$files" "$bytes"
tar -C "$work/tree" --format=gnu -cf - proton-bench | gzip -6 >"$work/runtime.tar.gz"
rm -rf "$work/tree"
archive_bytes=$(stat -c %s "$work/runtime.tar.gz")

# median -- PROGRAM...: runs the program $runs times into a fresh, empty $out and prints the
# median wall time and the highest peak resident memory seen (KiB), as /usr/bin/time reports
# them for the program's own process.
out="${BENCH_OUT:-$work/out}"
median() {
  local times=() peak=0 s kib result
  shift
  for _ in $(seq "$runs"); do
    rm -rf "$out" && mkdir "$out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null || { echo "tar_gz.sh: $* failed" >&2; exit 1; }
    read -r s kib <"$work/time"
    times+=("$s")
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  rm -rf "$out"
  printf '%s\n' "${times[@]}" | sort -g | awk -v peak="$peak" '
    { t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; print m, peak }'
}

read -r os ok < <(median -- "$bench" extract "$work/runtime.tar.gz" "$out")
read -r bs bk < <(median -- bsdtar -xzf "$work/runtime.tar.gz" -C "$out")
read -r gs gk < <(median -- tar -xzf "$work/runtime.tar.gz" -C "$out")
read -r _ idle < <(median -- "$bench" idle)

awk -v mib="$mib" -v files="$files" -v packed="$archive_bytes" \
  -v os="$os" -v ok="$ok" -v bs="$bs" -v bk="$bk" -v gs="$gs" -v gk="$gk" -v idle="$idle" 'BEGIN {
  printf "archive: %d MiB in %d files, %.0f MiB compressed (%.2f:1)\n", mib, files,
    packed / 1048576, mib * 1048576 / packed
  printf "%-28s %8s %8s %8s %10s\n", "extraction", "s", "MiB/s", "RSS MiB", "ours/this"
  printf "%-28s %8.3f %8.1f %8.1f %10s\n", "extract_runtime_tarball", os, mib / os, ok / 1024, "1.00"
  printf "%-28s %8.3f %8.1f %8.1f %10.2f\n", "bsdtar -xzf", bs, mib / bs, bk / 1024, os / bs
  printf "%-28s %8.3f %8.1f %8.1f %10.2f\n", "tar -xzf (GNU, gzip -d)", gs, mib / gs, gk / 1024, os / gs
  printf "%-28s %8s %8s %8.1f   (the tool idle, with the launcher libraries loaded)\n", "vornhold_tar_bench idle", "", "", idle / 1024
}'
echo "median of $runs runs each; peak RSS is the highest of them, of the largest single process" \
  "(for GNU tar: tar or its gzip child). ours/this below 1: the launcher is faster." >&2
