#!/bin/sh
# Similar images, side by side with dupeGuru's picture mode (Debian package dupeguru) on one
# generated picture set: processor time (user + system, children included) and wall time of
# a cold scan of each, and what each reports.
#   bench/images_vs_dupeguru.sh [BUILD=build-release] [BASES=50]
set -eu
build=${1:-build-release}
bases=${2:-50}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_images_similarity" "$bases" 90 "$work/set" > "$work/quality.txt"
cat "$work/quality.txt"
echo "$(ls "$work/set" | wc -l) pictures ($bases bases, each with 9 copies and a look-alike)"
# A cold cache for both: their own caches live below the temporary folder.
export XDG_CACHE_HOME="$work/cache" HOME="$work/home"
mkdir -p "$XDG_CACHE_HOME" "$HOME"
/usr/bin/time -f "veltrosa-cli: %U s user + %S s system, %e s wall" \
  "$build/src/cli/veltrosa-cli" scan --method similar-image --no-cache "$work/set"
if [ -f /usr/lib/dupeguru/core/pe/matchblock.py ]; then
  /usr/bin/time -f "dupeGuru:     %U s user + %S s system, %e s wall" \
    /usr/bin/python3 "$here/dupeguru_pictures.py" "$work/set" "$work/dupeguru-cache.db"
else
  echo "dupeGuru is not installed (apt-get install dupeguru)"
fi
