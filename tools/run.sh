#!/usr/bin/env bash
# Installs what is missing, then plays the launcher on the local demo release: builds the demo
# release and its launcher (tools/demo/, only what is out of date), serves it on loopback and opens
# the demo launcher on it. With a display the window is the player's until it is closed. Without
# one the launcher runs on a virtual display and is played as a person would (CHECK FOR UPDATES, a
# key and a callsign, SAVE OPERATOR, PLAY); a screenshot is saved at each step and of the running
# game, and their paths are printed. Everything started is stopped at the end.
# The real launcher, without the demo: see "Building by hand" in the README.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/setup.sh
exec bash tools/demo/play.sh "$@"
