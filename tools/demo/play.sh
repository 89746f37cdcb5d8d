#!/usr/bin/env bash
# The demo launcher on the demo release, played through: see play.py.
set -euo pipefail
exec python3 "$(dirname "${BASH_SOURCE[0]}")/play.py" "$@"
