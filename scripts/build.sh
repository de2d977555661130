#!/usr/bin/env bash
# Installs the Debian packages (once), configures and builds.
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
# VELTROSA_SKIP_DEPS=1 skips the package check.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
shift || true
if [ "${VELTROSA_SKIP_DEPS:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
# Compiler-cache entries are keyed on paths relative to the checkout, so another clone of the
# project (CI's, for one) reuses them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
