#!/usr/bin/env bash
# Measures the launcher's download, digest, zip and tar.gz extraction and HTTPS set-up on this
# machine against the fastest tools a player would pick for the same job (curl -o, with and
# without sha256sum after it; openssl dgst -sha256 and sha256sum; bsdtar -xf and -xzf and GNU tar
# -xzf; the same HTTPS request from a client that trusts a single CA), and each extraction against
# the two floors of this machine: inflating the same bytes alone (igzip -dc ARCHIVE >/dev/null)
# and writing the same tree alone (tar -xf of it uncompressed). The idle cost of the window is
# measured by bench/idle_window.sh.
#
#   bash bench/run.sh                 1 GiB payloads, archives of 1 GiB in 10,000 files
#   BENCH_MIB=256 bash bench/run.sh   smaller payloads for a quick look
#   BENCH_RUNS=9 bash bench/run.sh    more rounds per row (default 5)
#
# Each row runs its programs in rounds after one uncounted warm-up round, every program once a
# round, the order turning by one place each round so that no side always goes first. Before every
# run the previous output is removed and sync flushes pending writes, both outside the timing.
# Every program is its own process, forked by a small measuring tool that links nothing of the
# launcher, so each peak memory figure is that program's own. A row prints, per program, the
# median time with its range, the peak resident memory, and the median of the per-round ratios
# launcher / program with their range. Generated inputs live in a temporary directory that is
# removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
mib="${BENCH_MIB:-1024}"
files="${BENCH_FILES:-10000}"
runs="${BENCH_RUNS:-5}"
gets="${BENCH_GETS:-50}"
bytes=$((mib * 1024 * 1024))
small=$((bytes / 8))

for tool in curl openssl sha256sum bsdtar tar gzip igzip zip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

echo "building the benchmark tools (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNHOLD_BUILD_SHELL=OFF \
  -DVORNHOLD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornhold_bench vornhold_versus >/dev/null
bench="$build/bench/vornhold_bench"
versus="$build/bench/vornhold_versus"

work=$(mktemp -d "${TMPDIR:-/tmp}/vornhold-bench.XXXXXX")
server_pids=()
cleanup() {
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "making the inputs in $work" >&2
mkdir -p "$work/served"
"$bench" make-file "$work/served/payload.bin" "$bytes"
"$bench" make-file "$work/served/small.bin" "$small"
# The client zip, and the same tree as a plain tar (the writing floor) and a tar.gz at the zip's
# compression level (the inflate floor).
"$bench" make-tree "$work/tree" "$files" "$bytes"
(cd "$work/tree" && zip -q -r -1 "$work/payload.zip" .)
tar -C "$work/tree" --format=gnu -cf "$work/payload.tar" .
gzip -1 <"$work/payload.tar" >"$work/payload.tar.gz"
rm -rf "$work/tree"
# The runtime, shaped like a Proton tree; as the tar.gz that is installed and as a plain tar.
runtime_shape=$("$bench" make-runtime "$work/tree" "$files" "$bytes")
tar -C "$work/tree" --format=gnu -cf "$work/runtime.tar" proton-bench
gzip -6 <"$work/runtime.tar" >"$work/runtime.tar.gz"
rm -rf "$work/tree"
digest_of() { openssl dgst -sha256 -r "$1" | cut -d' ' -f1; }
digest=$(digest_of "$work/served/payload.bin")
small_digest=$(digest_of "$work/served/small.bin")

# A throw-away CA and a loopback server certificate for the HTTPS row.
tls="$work/tls"
mkdir -p "$tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=bench-ca \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 \
  -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf "subjectAltName=IP:127.0.0.1\n" >"$tls/ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
  -days 1 -extfile "$tls/ext" -out "$tls/server.pem" 2>/dev/null

# start_server PORT_FILE MODE ARGS...: the servers both sides of a row talk to; each stops by
# itself after an hour should this script die.
start_server() {
  local port_file=$1
  shift
  "$bench" "$@" "$port_file" 3600 &
  server_pids+=($!)
  for _ in $(seq 100); do [ -s "$port_file" ] && return; sleep 0.05; done
  echo "run.sh: the $1 server did not start" >&2
  exit 1
}
start_server "$work/port" serve "$work/served"
start_server "$work/tls-port" serve-tls "$tls/server.pem" "$tls/server.key"
url="http://127.0.0.1:$(cat "$work/port")"
tls_url="https://127.0.0.1:$(cat "$work/tls-port")/ok"

out="$work/out"
mib_of() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
printf "%-52s %8s %15s %8s %8s   %-19s\n" "" "median s" "(range)" "MiB/s" "peak MiB" "launcher/this (range)"

# row TITLE BYTES RESET... -- NAME COMMAND... [--vs NAME COMMAND...]...: one comparison, the
# launcher's command first; RESET is --reset PATH or --fresh-dir PATH; BYTES 0 leaves MiB/s empty.
row() {
  local title=$1 size=$2 result i
  shift 2
  local options=() names=() sides=()
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  names+=("$1"); shift
  while (($#)); do
    if [ "$1" = --vs ]; then sides+=(--vs); names+=("$2"); shift 2; continue; fi
    sides+=("$1"); shift
  done
  result=$("$versus" --rounds "$runs" "${options[@]}" -- "${sides[@]}") || {
    echo "run.sh: $title failed" >&2
    exit 1
  }
  echo "$title"
  i=0
  while read -r median low high kib ratio ratio_low ratio_high; do
    awk -v name="${names[$i]}" -v bytes="$size" -v m="$median" -v lo="$low" -v hi="$high" \
      -v kib="$kib" -v r="$ratio" -v rlo="$ratio_low" -v rhi="$ratio_high" -v first=$((i == 0)) '
      BEGIN {
        speed = bytes > 0 ? sprintf("%8.0f", bytes / 1048576 / m) : sprintf("%8s", "-")
        ratio = first ? "" : sprintf("%5.2f (%.2f-%.2f)", r, rlo, rhi)
        printf "  %-50s %8.3f %15s %s %8.1f   %s\n", name, m, sprintf("(%.3f-%.3f)", lo, hi),
          speed, kib / 1024, ratio
      }'
    i=$((i + 1))
  done <<<"$result"
}

row "download of $(mib_of "$bytes") MiB over loopback HTTP" "$bytes" --reset "$out" -- \
  "launcher: download_file, digest verified" "$bench" download "$url/payload.bin" "$bytes" "$digest" "$out" \
  --vs "curl -o (no digest)" curl -s -f -o "$out" "$url/payload.bin" \
  --vs "curl -o, then sha256sum" sh -c 'curl -s -f -o "$1" "$2" && exec sha256sum "$1"' sh "$out" "$url/payload.bin"
row "download of $(mib_of "$small") MiB (1/8)" "$small" --reset "$out" -- \
  "launcher: download_file, digest verified" "$bench" download "$url/small.bin" "$small" "$small_digest" "$out" \
  --vs "curl -o (no digest)" curl -s -f -o "$out" "$url/small.bin" \
  --vs "curl -o, then sha256sum" sh -c 'curl -s -f -o "$1" "$2" && exec sha256sum "$1"' sh "$out" "$url/small.bin"

row "SHA-256 of $(mib_of "$bytes") MiB" "$bytes" -- \
  "launcher: sha256_file" "$bench" sha256 "$work/served/payload.bin" \
  --vs "openssl dgst -sha256" openssl dgst -sha256 "$work/served/payload.bin" \
  --vs "sha256sum" sha256sum "$work/served/payload.bin"
row "SHA-256 of $(mib_of "$small") MiB (1/8)" "$small" -- \
  "launcher: sha256_file" "$bench" sha256 "$work/served/small.bin" \
  --vs "openssl dgst -sha256" openssl dgst -sha256 "$work/served/small.bin" \
  --vs "sha256sum" sha256sum "$work/served/small.bin"

# Anchors that write files run as a player would, without restoring the archive's owners (which
# only root does, and the launcher never does).
row "client zip: $(mib_of "$bytes") MiB in $files files, $(mib_of "$(stat -c %s "$work/payload.zip")") MiB zipped" "$bytes" --fresh-dir "$out" -- \
  "launcher: extract_zip" "$bench" extract "$work/payload.zip" "$out" \
  --vs "bsdtar -xf" bsdtar -x -o -f "$work/payload.zip" -C "$out" \
  --vs "inflate floor: igzip -dc (same tree, tar.gz -1)" igzip -dc "$work/payload.tar.gz" \
  --vs "writing floor: tar -xf (same tree, plain tar)" tar -x --no-same-owner -f "$work/payload.tar" -C "$out"

echo "runtime tree: $runtime_shape"
row "runtime tar.gz: $(mib_of "$bytes") MiB, $(mib_of "$(stat -c %s "$work/runtime.tar.gz")") MiB compressed" "$bytes" --fresh-dir "$out" -- \
  "launcher: runtime tarball extraction" "$bench" extract-runtime "$work/runtime.tar.gz" "$out" \
  --vs "bsdtar -xzf" bsdtar -x -o -z -f "$work/runtime.tar.gz" -C "$out" \
  --vs "tar -xzf (GNU)" tar -x -z --no-same-owner -f "$work/runtime.tar.gz" -C "$out" \
  --vs "inflate floor: igzip -dc" igzip -dc "$work/runtime.tar.gz" \
  --vs "writing floor: tar -xf (same tree, plain tar)" tar -x --no-same-owner -f "$work/runtime.tar" -C "$out"

row "$gets HTTPS GETs, a new client each" 0 -- \
  "launcher: built-in roots plus the bench CA" "$bench" tls-get "$tls_url" "builtin+$tls/ca.pem" "$gets" \
  --vs "a client trusting the bench CA alone" "$bench" tls-get "$tls_url" "$tls/ca.pem" "$gets"

floor=$("$versus" --floor)
echo "median of $runs rounds after one warm-up; launcher/this: the launcher's time over this" \
  "program's, the median of the per-round ratios (below 1: the launcher is faster; against a" \
  "floor: how far the launcher is above it). Whole processes are timed, start-up included; the" \
  "launcher's download time includes verifying the digest. Peak: the highest resident memory" \
  "of any run of that program (its largest single process); the measurement reports at least" \
  "$(awk -v k="$floor" 'BEGIN { printf "%.1f", k / 1024 }') MiB, the peak it reports for" \
  "/bin/true. The 1/8 rows show memory staying flat as the payload grows." >&2
