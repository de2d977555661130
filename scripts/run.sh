#!/usr/bin/env bash
# Builds (release) and starts the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -x build/src/veltrosa ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/src/veltrosa "$@"
fi
exec build/src/cli/veltrosa-cli "${@:---help}"
