#!/usr/bin/env bash
# Renders every launcher icon from the one source, icons/icon.svg: the package icons and the raw
# 32x32 RGBA pixels that the program carries as its window icon. Run it after changing the source
# and commit what it writes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../icons"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 32 48 64 128 256 512; do
  rsvg-convert --width "$size" --height "$size" --format png icon.svg --output "$work/$size.png"
done

cp "$work/32.png" 32x32.png
cp "$work/128.png" 128x128.png
cp "$work/256.png" 256x256.png
cp "$work/512.png" 512x512.png
cp "$work/512.png" icon.png

png2icns icon.icns "$work/32.png" "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
# -strip keeps time stamps out, so that an unchanged source renders unchanged files.
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" -strip icon.ico

# Straight (not premultiplied) alpha, four bytes per pixel, rows top to bottom: 4,096 bytes.
convert "$work/32.png" -depth 8 rgba:32x32.rgba
test "$(stat -c %s 32x32.rgba)" -eq 4096
