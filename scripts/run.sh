#!/usr/bin/env bash
# Installs what is needed, builds (release) and starts the program with the given arguments.
# Until the main window lands this starts the command-line front end, veltrosa-cli
# (no arguments: its help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release >/dev/null
exec build/src/cli/veltrosa-cli "${@:---help}"
