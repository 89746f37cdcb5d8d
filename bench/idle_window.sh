#!/usr/bin/env bash
# What the launcher's window costs while nobody touches it: the launcher starts offline (its update
# check fails for good, the chip stays failed), and once the page has settled the CPU time of its
# whole process tree (the launcher and every WebKit helper below it, read from /proc) is sampled
# over a span. Beside it runs the same launcher with the desktop's animations turned off, which the
# page's reduced-motion rule turns into a still status dot: the cost of the page without its
# animation. Both run under a virtual display (Xvfb) that nothing else draws on.
#
#   bash bench/idle_window.sh                 10 s samples, 3 runs of each
#   IDLE_SECONDS=30 IDLE_RUNS=5 bash bench/idle_window.sh
#
# Prints, per run and as medians, the CPU time as a percentage of one core.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds="${IDLE_SECONDS:-10}"
runs="${IDLE_RUNS:-3}"
settle="${IDLE_SETTLE_SECONDS:-6}"
launcher="${IDLE_LAUNCHER:-$root/build/default/src/shell/vornhold-launcher}"

for tool in Xvfb xdotool dbus-run-session; do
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

# One sample: starts a display, a session bus and the launcher; prints the percentage of one core.
sample() {
  local animations=$1 work
  work=$(mktemp -d "${TMPDIR:-/tmp}/vornhold-idle.XXXXXX")
  mkdir -p "$work/config/gtk-3.0" "$work/data" "$work/cache" "$work/home"
  if [ "$animations" = off ]; then
    printf '[Settings]\ngtk-enable-animations=false\n' >"$work/config/gtk-3.0/settings.ini"
  fi
  IDLE_WORK="$work" IDLE_SECONDS="$seconds" IDLE_SETTLE="$settle" IDLE_LAUNCHER_BIN="$launcher" \
    dbus-run-session -- bash -c "$(declare -f tree_ticks); $(declare -f measure_one); measure_one" \
    >"$work/session.log" 2>&1 || { cat "$work/session.log" >&2; rm -rf "$work"; return 1; }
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
  # Offline: the manifest host refuses at once, so the chip ends failed and stays so.
  DISPLAY=":$number" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" VORNHOLD_DATA_DIR="$work/vornhold" NO_AT_BRIDGE=1 GTK_A11Y=none \
    VORNHOLD_MANIFEST_URL="https://127.0.0.1:9/manifest/manifest.json" \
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
    'BEGIN { printf "%.2f\n", 100 * d / hz / s }' >"$work/result"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a with without
for run in $(seq 1 "$runs"); do
  with+=("$(sample on)")
  without+=("$(sample off)")
  echo "run $run: launcher ${with[-1]} %, without the animation ${without[-1]} % of one core" >&2
done
printf 'idle window, %s s after the page settled, median of %s runs (CPU %% of one core):\n' "$seconds" "$runs"
printf '  launcher                 %s\n' "$(printf '%s\n' "${with[@]}" | median)"
printf '  page without animation   %s\n' "$(printf '%s\n' "${without[@]}" | median)"
