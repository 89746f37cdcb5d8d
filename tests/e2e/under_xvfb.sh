#!/usr/bin/env bash
# Runs one desktop test program on a virtual display and a session bus of its own, so that tests
# run side by side and leave no server behind. Listing the tests needs neither.
set -euo pipefail
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
# xvfb-run -a looks for a free display from the one given; starting near a number taken from the
# process id keeps parallel tests from racing for the same one.
exec dbus-run-session -- xvfb-run -a -n $((100 + $$ % 20000)) \
  -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
