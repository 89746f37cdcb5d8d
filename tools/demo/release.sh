#!/usr/bin/env bash
# The demo release: `release.sh build | serve | stop | env [launcher-update] | help`.
# See release.py for what each command does.
set -euo pipefail
exec python3 "$(dirname "${BASH_SOURCE[0]}")/release.py" "$@"
