#!/usr/bin/env bash
# Builds the Debian package of a build tree (cpack -G DEB) into a scratch folder, unpacks it
# into a scratch root with dpkg-deb -x, checks what it installs and starts both programs
# from there.
#   PackageTest.sh BUILD_DIR
# Exit status 77 (a skip for CTest) when cpack or dpkg are missing.
set -euo pipefail
BUILD_DIR=$1

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIP: $tool is missing (install the Debian packages cmake and dpkg-dev)"
    exit 77
  fi
done

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/veltrosa-package.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$SCRATCH/out" > "$SCRATCH/cpack.log" 2>&1 \
  || { cat "$SCRATCH/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$SCRATCH"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb in $SCRATCH/out"
DEB=${debs[0]}

# Dependencies come from the libraries the programs link.
depends=$(dpkg-deb -f "$DEB" Depends)
echo "Depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6dbus6; do
  [[ $depends == *"$lib"* ]] || fail "Depends does not name $lib: $depends"
done

ROOT="$SCRATCH/root"
dpkg-deb -x "$DEB" "$ROOT"
for file in \
  usr/bin/veltrosa usr/bin/veltrosa-cli \
  usr/share/applications/veltrosa.desktop \
  usr/share/icons/hicolor/scalable/apps/veltrosa.svg \
  usr/share/icons/hicolor/scalable/mimetypes/application-x-veltrosa-project.svg \
  usr/share/mime/packages/veltrosa.xml \
  usr/share/veltrosa/guide/index.html \
  usr/share/man/man1/veltrosa.1 usr/share/man/man1/veltrosa-cli.1 \
  usr/share/bash-completion/completions/veltrosa-cli \
  usr/share/zsh/vendor-completions/_veltrosa-cli \
  usr/share/fish/vendor_completions.d/veltrosa-cli.fish; do
  [ -s "$ROOT/$file" ] || fail "the package does not install /$file"
done
metainfo=("$ROOT"/usr/share/metainfo/*.metainfo.xml)
[ -s "${metainfo[0]}" ] || fail "the package installs no AppStream metainfo file"

# The programs start from the unpacked root.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$ROOT/usr/bin/veltrosa-cli" --version) \
  || fail "veltrosa-cli --version failed"
[[ $version == *[0-9].[0-9]* ]] || fail "veltrosa-cli --version printed: $version"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ROOT/usr/bin/veltrosa" --help) \
  || fail "veltrosa --help failed"
[[ $help == "Usage: veltrosa"* ]] || fail "veltrosa --help printed: $help"

# The manual pages carry the programs' options.
grep -q -- '-exp' "$ROOT/usr/share/man/man1/veltrosa.1" || fail "veltrosa(1) lacks the -exp switch"
grep -q 'scan' "$ROOT/usr/share/man/man1/veltrosa-cli.1" || fail "veltrosa-cli(1) lacks the scan command"

# Menu entry, MIME type and software-centre entry pass the desktop's own checks.
desktop="$ROOT/usr/share/applications/veltrosa.desktop"
grep -q '^Exec=veltrosa %F$' "$desktop" || fail "the menu entry does not take files (%F)"
grep -q '^MimeType=.*inode/directory;' "$desktop" || fail "the menu entry does not declare folders"
grep -q '^MimeType=.*application/x-veltrosa-project;' "$desktop" || fail "the menu entry does not declare projects"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the menu entry"
fi
if command -v update-mime-database > /dev/null; then
  update-mime-database "$ROOT/usr/share/mime" > /dev/null
  grep -q '^application/x-veltrosa-project:\*\.vltr$' "$ROOT/usr/share/mime/globs" \
    || fail "the MIME database does not map *.vltr to application/x-veltrosa-project"
fi
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli refuses ${metainfo[0]}"
  grep -q '<screenshot type="default">' "${metainfo[0]}" || fail "the metainfo file has no screenshot"
fi

# The completions parse in their shells.
bash -n "$ROOT/usr/share/bash-completion/completions/veltrosa-cli" || fail "bash completion"
if command -v zsh > /dev/null; then zsh -n "$ROOT/usr/share/zsh/vendor-completions/_veltrosa-cli" || fail "zsh completion"; fi
if command -v fish > /dev/null; then fish -n "$ROOT/usr/share/fish/vendor_completions.d/veltrosa-cli.fish" || fail "fish completion"; fi

echo "PASS: $(basename "$DEB")"
