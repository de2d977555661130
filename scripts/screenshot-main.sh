#!/usr/bin/env bash
# Pictures of the main window under a virtual X server: before and after a scan of a small
# made-up tree, the summary and the countdown window. The README's picture is
# docs/screenshot-main.png (the main window after the scan).
#   scripts/screenshot-main.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
OUT_DIR=${2:-$BUILD_DIR/screenshots}
cmake --build "$BUILD_DIR" --target veltrosa-screenshot >/dev/null
xvfb-run -a -s "-screen 0 1400x900x24" "$BUILD_DIR/src/veltrosa-screenshot" "$OUT_DIR"
cp "$OUT_DIR/main-after-scan.png" docs/screenshot-main.png
echo "docs/screenshot-main.png updated"
