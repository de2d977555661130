#!/usr/bin/env bash
# Pictures of the main window under a virtual X server: before and after a scan of a small
# made-up tree, the summary and the countdown window; the same again in OUT_DIR/dark-fusion and
# OUT_DIR/dark-desktop (dark palettes) and OUT_DIR/scale2 (QT_SCALE_FACTOR=2). The README's
# picture is docs/screenshot-main.png (the main window after the scan).
#   scripts/screenshot-main.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
OUT_DIR=${2:-$BUILD_DIR/screenshots}
cmake --build "$BUILD_DIR" --target veltrosa-screenshot >/dev/null
xvfb-run -a -s "-screen 0 1400x900x24" "$BUILD_DIR/src/veltrosa-screenshot" "$OUT_DIR"
for look in dark-fusion dark-desktop; do
  xvfb-run -a -s "-screen 0 1400x900x24" "$BUILD_DIR/src/veltrosa-screenshot" "$OUT_DIR/$look" "$look"
done
QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 2800x1800x24" "$BUILD_DIR/src/veltrosa-screenshot" "$OUT_DIR/scale2"
cp "$OUT_DIR/main-after-scan.png" docs/screenshot-main.png
echo "docs/screenshot-main.png updated"
