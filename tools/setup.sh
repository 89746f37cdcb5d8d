#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the launcher needs.
# Safe to run again: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # window and page
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev libdbus-1-dev
  # backend libraries
  libcurl4-openssl-dev libssl-dev libsodium-dev libzip-dev zlib1g-dev
  libbrotli-dev brotli libsecret-1-dev ca-certificates libisal-dev
  # tests
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev minisign zip unzip curl openssl
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core
  chromium libarchive-tools python3
  # fuzz targets (tests/fuzz, the fuzz preset): clang with libFuzzer and the sanitizer runtimes,
  # and llvm-symbolizer for readable reports
  clang-19 libclang-rt-19-dev llvm-19
  # benchmarks: wall time and peak memory of each run, and the inflate floor (igzip)
  time isal
  # the demo release and the whole-path test: a real Windows program under Wine
  wine wine64 gcc-mingw-w64-x86-64
  # icons and screenshots
  librsvg2-bin imagemagick icnsutils x11-apps x11-utils xdotool
)

# The machine's own Node.js (with npm) serves the page tests; Debian's is the fallback.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page tests drive Debian's chromium through playwright-core from npm.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -f "$here/tests/page/package.json" ] && [ ! -d "$here/tests/page/node_modules/playwright-core" ]; then
  (cd "$here/tests/page" && npm ci --no-audit --no-fund --loglevel=error)
fi
