#!/usr/bin/env bash
# What the launcher's window costs while nobody touches it, in two settled states of the page:
#   check failed   offline: the manifest host refuses at once, the chip ends failed and stays so
#   checking       the manifest host accepts the connection and never answers (CHECKING…)
# In both the status dot pulses. Once the page has settled, the CPU time of the whole process tree
# (the launcher and every WebKit helper below it, read from /proc) is sampled over a span. Beside
# each runs the same launcher with the desktop's animations turned off, which the page's
# reduced-motion rule turns into a still status dot: the cost of the same page with nothing moving.
# Everything runs under a virtual display (Xvfb) that nothing else draws on.
#
#   bash bench/idle_window.sh                 20 s samples, 3 runs of each
#   IDLE_SECONDS=40 IDLE_RUNS=5 bash bench/idle_window.sh
#
# Prints, per state, the median and range of the runs in cores (1 = one core busy all the time).
# The launcher gives up a manifest request after 60 s, so the checking state holds for a settle
# time plus a sample of at most 50 s.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds="${IDLE_SECONDS:-20}"
runs="${IDLE_RUNS:-3}"
settle="${IDLE_SETTLE_SECONDS:-6}"
launcher="${IDLE_LAUNCHER:-$root/build/default/src/shell/vornhold-launcher}"

if ((seconds + settle > 50)); then
  echo "idle_window.sh: IDLE_SECONDS + IDLE_SETTLE_SECONDS must stay within 50 s" >&2
  exit 2
fi
for tool in Xvfb xdotool dbus-run-session python3; do
  command -v "$tool" >/dev/null || { echo "idle_window.sh: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "${IDLE_LAUNCHER:-}" ]; then
  echo "building the launcher in $root/build/default" >&2
  (cd "$root" && cmake --preset default >/dev/null && cmake --build build/default --target vornhold-launcher >/dev/null)
fi

# Sums utime and stime (clock ticks) of the process and of every live process below it.
tree_ticks() {
  local top=$1
  # A process may end between the listing and the read: cat skips it.
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v top="$top" '
    {
      pid = $1
      line = $0
      sub(/^[0-9]+ \(.*\) /, "", line)  # the command name may hold blanks and parentheses
      split(line, f, " ")
      parent[pid] = f[2]; ticks[pid] = f[12] + f[13]
    }
    END {
      total = 0
      for (pid in parent) {
        p = pid
        for (depth = 0; depth < 64 && p != "" && p != "0"; depth++) {
          if (p == top) { total += ticks[pid]; break }
          p = parent[p]
        }
      }
      print total
    }' || true
}

# A manifest host that accepts every connection and never answers: the update check stays under
# way. It stops by itself after LIFETIME seconds.
silent_host() {
  local port_file=$1 lifetime=$2
  python3 -c '
import socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(16)
server.settimeout(0.5)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held, end = [], time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    try:
        held.append(server.accept()[0])
    except socket.timeout:
        pass
' "$port_file" "$lifetime"
}

# One sample: STATE (failed|checking) and ANIMATIONS (on|off); starts a display, a session bus
# and the launcher; prints the cores used.
sample() {
  local state=$1 animations=$2 work url host_pid=""
  work=$(mktemp -d "${TMPDIR:-/tmp}/vornhold-idle.XXXXXX")
  mkdir -p "$work/config/gtk-3.0" "$work/data" "$work/cache" "$work/home"
  if [ "$animations" = off ]; then
    printf '[Settings]\ngtk-enable-animations=false\n' >"$work/config/gtk-3.0/settings.ini"
  fi
  # Offline: nothing listens on port 9 of the loopback, so the check fails at once.
  url="https://127.0.0.1:9/manifest/manifest.json"
  if [ "$state" = checking ]; then
    silent_host "$work/port" $((settle + seconds + 30)) &
    host_pid=$!
    for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
    [ -s "$work/port" ] || { echo "idle_window.sh: the silent host did not start" >&2; return 1; }
    url="https://127.0.0.1:$(cat "$work/port")/manifest/manifest.json"
  fi
  local status=0
  IDLE_WORK="$work" IDLE_SECONDS="$seconds" IDLE_SETTLE="$settle" IDLE_LAUNCHER_BIN="$launcher" \
    IDLE_MANIFEST_URL="$url" \
    dbus-run-session -- bash -c "$(declare -f tree_ticks); $(declare -f measure_one); measure_one" \
    >"$work/session.log" 2>&1 || status=$?
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; wait "$host_pid" 2>/dev/null || true; fi
  if ((status != 0)); then cat "$work/session.log" >&2; rm -rf "$work"; return 1; fi
  cat "$work/result"
  rm -rf "$work"
}

# Runs inside the private session bus.
measure_one() {
  set -euo pipefail
  local work=$IDLE_WORK display_file number xvfb_pid launcher_pid window before after hz
  display_file="$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  number=$(tr -dc 0-9 <"$display_file")
  [ -n "$number" ] || { echo "idle_window.sh: Xvfb did not start" >&2; kill "$xvfb_pid"; return 1; }
  DISPLAY=":$number" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" VORNHOLD_DATA_DIR="$work/vornhold" NO_AT_BRIDGE=1 GTK_A11Y=none \
    VORNHOLD_MANIFEST_URL="$IDLE_MANIFEST_URL" \
    "$IDLE_LAUNCHER_BIN" >"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  window=""
  for _ in $(seq 1 300); do
    window=$(DISPLAY=":$number" xdotool search --name '^Vornhold$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "idle_window.sh: no launcher window appeared" >&2
    kill "$launcher_pid" "$xvfb_pid" 2>/dev/null || true
    return 1
  fi
  sleep "$IDLE_SETTLE"
  hz=$(getconf CLK_TCK)
  before=$(tree_ticks "$launcher_pid")
  sleep "$IDLE_SECONDS"
  after=$(tree_ticks "$launcher_pid")
  kill "$launcher_pid" 2>/dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  awk -v d=$((after - before)) -v hz="$hz" -v s="$IDLE_SECONDS" \
    'BEGIN { printf "%.4f\n", d / hz / s }' >"$work/result"
}

# Reads numbers, one a line; prints "median min max".
summary() {
  sort -g | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.4f %.4f %.4f\n", m, v[1], v[NR] }'
}

declare -A results
states=(failed checking)
declare -A labels=([failed]="check failed (offline)" [checking]="check under way (CHECKING)")
for run in $(seq 1 "$runs"); do
  for state in "${states[@]}"; do
    for animations in on off; do
      value=$(sample "$state" "$animations")
      results[$state-$animations]+="$value"$'\n'
      echo "run $run: ${labels[$state]}, animations $animations: $value cores" >&2
    done
  done
done

tick=$(awk -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.4f", 1 / hz / s }')
printf 'idle window: CPU time of the launcher'"'"'s process tree in cores, %s s after the page settled,\n' "$seconds"
printf 'median (min-max) of %s runs; the desktop'"'"'s animations on, then off (still dot):\n' "$runs"
printf '  %-30s %-24s %-24s %s\n' state "animations on" "animations off" "on/off"
for state in "${states[@]}"; do
  read -r on_m on_lo on_hi <<<"$(printf '%s' "${results[$state-on]}" | summary)"
  read -r off_m off_lo off_hi <<<"$(printf '%s' "${results[$state-off]}" | summary)"
  ratio=$(awk -v a="$on_m" -v b="$off_m" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }')
  printf '  %-30s %-24s %-24s %s\n' "${labels[$state]}" "$on_m ($on_lo-$on_hi)" \
    "$off_m ($off_lo-$off_hi)" "$ratio"
done
echo "  (one clock tick over the sample is $tick cores; the dot pulses in both states, so"\
  "\"animations on\" is the cost of the pulse, \"off\" that of the same page holding still)" >&2
