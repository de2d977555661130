#!/usr/bin/env bash
# Installs what is needed, builds (release) and starts the Veltrosa window with the given
# arguments. veltrosa-cli, the command-line front end, is built beside it:
#   build/src/cli/veltrosa-cli --help
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release >/dev/null
exec build/src/veltrosa "$@"
