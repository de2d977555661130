#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; then builds
# the engine and checking tests with ThreadSanitizer (Qt-free) and runs them; then builds the
# Qt-free part (engine, CLI and their tests) as a 32-bit program and runs its tests (under
# qemu-i386 where the kernel cannot run 32-bit programs).
#   scripts/test.sh [BUILD_DIR]
# VELTROSA_SKIP_TSAN=1 / VELTROSA_SKIP_M32=1 leave out the second / third build. All three
# treat warnings in our own code as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache entries keyed on paths relative to the checkout (see build.sh).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
BUILD_DIR=${1:-build-test}
scripts/build.sh "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELTROSA_SANITIZE=ON -DVELTROSA_WERROR=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

if [ "${VELTROSA_SKIP_TSAN:-0}" != 1 ]; then
  # The threads of the engine (pools, the hash cache's lock, the pass workers) and of the file
  # operation, under ThreadSanitizer. Each test program runs once, both side by side.
  TSAN_DIR="$BUILD_DIR-tsan"
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTROSA_GUI=OFF -DVELTROSA_TSAN=ON -DVELTROSA_WERROR=ON
  cmake --build "$TSAN_DIR" -j "$(nproc)" --target test_engine test_checking
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}
  tsan_pids=()
  for program in test_engine test_checking; do
    VELTROSA_BUILD_DIR="$PWD/$TSAN_DIR" timeout 1800 "$TSAN_DIR/tests/$program" \
      --gtest_brief=1 > "$TSAN_DIR/$program.log" 2>&1 &
    tsan_pids+=($!)
  done
  tsan_failed=0
  for i in 0 1; do
    if ! wait "${tsan_pids[$i]}"; then
      tsan_failed=1
      program=$([ "$i" = 0 ] && echo test_engine || echo test_checking)
      echo "test.sh: $program failed under ThreadSanitizer:" >&2
      cat "$TSAN_DIR/$program.log" >&2
    fi
  done
  [ "$tsan_failed" = 0 ] || exit 1
  echo "test.sh: engine and checking tests clean under ThreadSanitizer"
fi

if [ "${VELTROSA_SKIP_M32:-0}" != 1 ]; then
  M32_DIR="$BUILD_DIR-m32"
  mkdir -p "$M32_DIR"
  # The 32-bit tests run natively where the kernel runs 32-bit programs, else under qemu-i386.
  # VELTROSA_M32_RUN=native|qemu forces one way (default: auto, decided by a small probe).
  M32_RUN=${VELTROSA_M32_RUN:-auto}
  if [ "$M32_RUN" = auto ]; then
    printf 'int main(void) { return 0; }\n' > "$M32_DIR/probe-m32.c"
    if ${CC:-cc} -m32 "$M32_DIR/probe-m32.c" -o "$M32_DIR/probe-m32" && "$M32_DIR/probe-m32" 2>/dev/null; then
      M32_RUN=native
    else
      M32_RUN=qemu
    fi
  fi
  EMULATOR=""
  if [ "$M32_RUN" = qemu ]; then
    EMULATOR=$(command -v qemu-i386 || true)
    if [ -z "$EMULATOR" ]; then
      echo "test.sh: this kernel cannot run 32-bit programs and qemu-i386 is missing" \
           "(install the Debian package qemu-user, or set VELTROSA_SKIP_M32=1)" >&2
      exit 1
    fi
    echo "test.sh: running the 32-bit tests under $EMULATOR"
  elif [ "$M32_RUN" != native ]; then
    echo "test.sh: VELTROSA_M32_RUN must be auto, native or qemu (not '$M32_RUN')" >&2
    exit 2
  fi
  VELTROSA_SKIP_DEPS=1 scripts/build.sh "$M32_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELTROSA_GUI=OFF -DVELTROSA_WERROR=ON \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$EMULATOR"
  (cd "$M32_DIR" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
fi
