#!/usr/bin/env bash
# Installs what is missing, builds the launcher (only that: tools/test.sh builds the tests) and
# starts it. With a display it runs in the foreground. Without one it runs on a virtual display
# (Xvfb), saves a screenshot of the window once the page has settled to build/screenshot.png,
# prints that path and ends. The build's own output goes to build/default/run-build.log and shows
# only when the build fails.
# The launcher's own environment variables (VORNHOLD_DATA_DIR, VORNHOLD_MANIFEST_URL,
# VORNHOLD_MINT_URL) pass through unchanged.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$(pwd)
headless=0
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && headless=1

bash tools/setup.sh

# Headless and without a session bus, libraries would start a bus of their own and leave it
# running; run again inside a private one that ends with the run (set-up then finds nothing to do).
# That bus's daemon, and the accessibility registry that the web view starts on it, report their
# own start-up: left out, as they say nothing of the launcher.
if ((headless)) && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- bash "$root/tools/run.sh" "$@" \
    > >(grep --line-buffered -v '^SpiRegistry daemon is running') \
    2> >(grep --line-buffered -v '^dbus-daemon\[' >&2)
fi

launcher="$root/build/default/src/shell/vornhold-launcher"
build_log="$root/build/default/run-build.log"
echo "run: building the launcher"
mkdir -p "$root/build/default"
if ! { cmake --preset default && cmake --build build/default --target vornhold-launcher; } >"$build_log" 2>&1; then
  tail -n 40 "$build_log" >&2
  echo "run: the build failed; its whole output is in $build_log" >&2
  exit 1
fi
echo "run: starting $launcher"

((headless)) || exec "$launcher" "$@"

screenshot="$root/build/screenshot.png"
xvfb_pid=""
launcher_pid=""
cleanup() {
  local pid
  for pid in $launcher_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the descriptor it is given, once ready.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
number=$(tr -dc 0-9 <"$display_file")
rm -f "$display_file"
[ -n "$number" ] || { echo "run: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"

"$launcher" "$@" &
launcher_pid=$!

window=""
for _ in $(seq 1 150); do
  window=$(xdotool search --name '^Vornhold$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || { echo "run: the launcher ended before its window opened" >&2; exit 1; }
  sleep 0.2
done
[ -n "$window" ] || { echo "run: no launcher window appeared" >&2; exit 1; }

# The page's start-up calls and the update check settle within a few seconds.
sleep 4
import -window "$window" "$screenshot"
echo "run: screenshot of the window: $screenshot"
