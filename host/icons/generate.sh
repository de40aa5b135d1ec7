#!/usr/bin/env bash
# Regenerates the program icons in this folder: a quill-brown rounded square with a cream "C".
# Needs Debian's imagemagick and icnsutils (only to regenerate; the icons are committed).
set -euo pipefail
cd "$(dirname "$0")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 1024x1024 xc:none -fill '#5b3f2b' -draw 'roundrectangle 64,64 960,960 180,180' \
  -fill '#f4ead8' -font DejaVu-Serif-Bold -pointsize 720 -gravity center -annotate +0+40 'C' \
  "$tmp/master.png"
for size in 16 32 48 128 256 512; do
  convert "$tmp/master.png" -resize ${size}x${size} -strip -depth 8 "PNG32:$tmp/$size.png"
done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/256.png" icon.ico
png2icns icon.icns "$tmp/16.png" "$tmp/32.png" "$tmp/128.png" "$tmp/256.png" "$tmp/512.png"
