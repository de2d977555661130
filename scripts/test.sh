#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; then builds
# the Qt-free part (engine, CLI and their tests) as a 32-bit program and runs its tests.
#   scripts/test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-test}
scripts/build.sh "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELTROSA_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

if [ "${VELTROSA_SKIP_M32:-0}" != 1 ]; then
  M32_DIR="$BUILD_DIR-m32"
  VELTROSA_SKIP_DEPS=1 scripts/build.sh "$M32_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELTROSA_GUI=OFF \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32
  (cd "$M32_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
fi
