#!/usr/bin/env bash
# Measures the launcher's download, digest, zip and tar.gz extraction and HTTPS set-up on this
# machine against the fastest tool a user would pick for the same job: curl -o, openssl dgst
# -sha256, bsdtar -xf and -xzf (and GNU tar -xzf), and the same HTTPS request from a client that
# trusts a single CA. The idle cost of the window is measured by bench/idle_window.sh.
#
#   bash bench/run.sh                 1 GiB payloads, an archive of 1 GiB in 10,000 files
#   BENCH_MIB=256 bash bench/run.sh   smaller payloads for a quick look
#   BENCH_RUNS=9 bash bench/run.sh    more pairs per row (default 5)
#
# Each row runs the two sides in turn, launcher then tool, after one warm-up pair that is not
# counted, and reports the median time of each side, the median of the per-pair ratios with their
# range, and the highest peak resident memory of each side. Outputs are removed before every run.
# Generated inputs live in a temporary directory that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${BENCH_BUILD_DIR:-$root/build/bench}"
mib="${BENCH_MIB:-1024}"
files="${BENCH_FILES:-10000}"
runs="${BENCH_RUNS:-5}"
gets="${BENCH_GETS:-50}"
bytes=$((mib * 1024 * 1024))
small=$((bytes / 8))

for tool in curl openssl bsdtar tar gzip zip; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

echo "building the benchmark tool (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNHOLD_BUILD_SHELL=OFF \
  -DVORNHOLD_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornhold_bench >/dev/null
bench="$build/bench/vornhold_bench"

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
"$bench" make-tree "$work/tree" "$files" "$bytes"
(cd "$work/tree" && zip -q -r -1 "$work/payload.zip" .)
rm -rf "$work/tree"
# A Proton-shaped runtime (a few large libraries, many small files, about 2:1 compressible).
"$bench" make-runtime "$work/tree" "$files" "$bytes"
tar -C "$work/tree" --format=gnu -cf - proton-bench | gzip -6 >"$work/runtime.tar.gz"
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
printf "%-42s %6s   %8s %8s %8s   %8s %8s %8s   %6s %13s\n" "operation (launcher vs tool)" "MiB" \
  "ours s" "MiB/s" "RSS MiB" "tool s" "MiB/s" "RSS MiB" "ratio" "(range)"

# compare LABEL BYTES -- OURS... --vs TOOL...: one row; BYTES 0 leaves the size columns empty.
compare() {
  local label=$1 size=$2 result
  shift 3
  result=$("$bench" versus "$runs" "$out" "$@") || { echo "run.sh: $label failed" >&2; exit 1; }
  read -r a b ratio low high a_kib b_kib <<<"$result"
  awk -v label="$label" -v bytes="$size" -v a="$a" -v b="$b" -v r="$ratio" -v lo="$low" \
    -v hi="$high" -v ak="$a_kib" -v bk="$b_kib" 'BEGIN {
    mib = bytes / 1048576
    if (bytes > 0)
      printf "%-42s %6.0f   %8.3f %8.0f %8.1f   %8.3f %8.0f %8.1f   %6.2f   (%.2f-%.2f)\n",
        label, mib, a, mib / a, ak / 1024, b, mib / b, bk / 1024, r, lo, hi
    else
      printf "%-42s %6s   %8.3f %8s %8.1f   %8.3f %8s %8.1f   %6.2f   (%.2f-%.2f)\n",
        label, "-", a, "-", ak / 1024, b, "-", bk / 1024, r, lo, hi }'
}

compare "download_file vs curl -o" "$bytes" -- \
  "$bench" download "$url/payload.bin" "$bytes" "$digest" "$out" --vs \
  curl -s -f -o "$out" "$url/payload.bin"
compare "download_file vs curl -o (1/8)" "$small" -- \
  "$bench" download "$url/small.bin" "$small" "$small_digest" "$out" --vs \
  curl -s -f -o "$out" "$url/small.bin"

compare "sha256_file vs openssl dgst -sha256" "$bytes" -- \
  "$bench" sha256 "$work/served/payload.bin" --vs openssl dgst -sha256 "$work/served/payload.bin"
compare "sha256_file vs openssl dgst -sha256 (1/8)" "$small" -- \
  "$bench" sha256 "$work/served/small.bin" --vs openssl dgst -sha256 "$work/served/small.bin"

compare "extract_zip vs bsdtar -xf ($files files)" "$bytes" -- \
  "$bench" extract "$work/payload.zip" "$out" --vs \
  sh -c 'mkdir -p "$1" && exec bsdtar -xf "$2" -C "$1"' sh "$out" "$work/payload.zip"

compare "extract_runtime_tarball vs bsdtar -xzf" "$bytes" -- \
  "$bench" extract-runtime "$work/runtime.tar.gz" "$out" --vs \
  sh -c 'mkdir -p "$1" && exec bsdtar -xzf "$2" -C "$1"' sh "$out" "$work/runtime.tar.gz"
compare "extract_runtime_tarball vs tar -xzf" "$bytes" -- \
  "$bench" extract-runtime "$work/runtime.tar.gz" "$out" --vs \
  sh -c 'mkdir -p "$1" && exec tar -xzf "$2" -C "$1"' sh "$out" "$work/runtime.tar.gz"


compare "$gets new-client HTTPS GETs vs one CA" 0 -- \
  "$bench" tls-get "$tls_url" "builtin+$tls/ca.pem" "$gets" --vs \
  "$bench" tls-get "$tls_url" "$tls/ca.pem" "$gets"

echo "ratio: launcher time / tool time, the median of $runs pairs run in turn (below 1: the" \
  "launcher is faster); RSS: the highest peak of each side's runs. Whole processes are timed," \
  "start-up included. download_file's time includes verifying the digest. The 1/8 rows show" \
  "memory staying flat as the payload grows. The HTTPS row builds a new client per GET, each" \
  "trusting the built-in roots plus the bench CA, against the same GETs trusting the CA alone." >&2
